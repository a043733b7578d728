#pragma once

#include "Platform/ProcessLauncher.h"

#include <filesystem>

namespace halcyra::platform {

// Child programs through posix_spawn; the child inherits the environment and standard input.
// Absolute paths are started from under `systemRoot` ("/": as given).
class PosixProcessLauncher final : public ProcessLauncher {
public:
    explicit PosixProcessLauncher(std::filesystem::path systemRoot = "/");

    ProcessResult runAndWait(const std::string& executablePath,
                             const std::vector<std::string>& arguments) override;

private:
    std::filesystem::path systemRoot_;
};

} // namespace halcyra::platform
