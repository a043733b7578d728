#pragma once

#include "Platform/ProcessLauncher.h"

namespace halcyra::platform {

// Child programs through posix_spawn; the child inherits the environment and standard input.
class PosixProcessLauncher final : public ProcessLauncher {
public:
    ProcessResult runAndWait(const std::string& executablePath,
                             const std::vector<std::string>& arguments) override;
};

} // namespace halcyra::platform
