#pragma once

#include "Platform/Posix/PosixProcessLauncher.h"

namespace halcyra::sim {

// Child programs on the simulated Mac: absolute system paths ("/bin/launchctl") are started
// from under the simulated root (see SimulatedRoot.h), relative ones as on the host.
class SimProcessLauncher final : public platform::ProcessLauncher {
public:
    platform::ProcessResult runAndWait(const std::string& executablePath,
                                       const std::vector<std::string>& arguments) override;

private:
    platform::PosixProcessLauncher host_;
};

} // namespace halcyra::sim
