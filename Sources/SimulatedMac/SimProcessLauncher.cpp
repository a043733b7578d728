/*
 * Maps the executable's path through resolveSystemPath and passes it to the host launcher;
 * arguments go through unchanged, even absolute paths.
 */
#include "SimulatedMac/SimProcessLauncher.h"

#include "SimulatedMac/SimulatedRoot.h"

namespace halcyra::sim {

platform::ProcessResult SimProcessLauncher::runAndWait(const std::string& executablePath,
                                                       const std::vector<std::string>& arguments) {
    return host_.runAndWait(resolveSystemPath(executablePath).string(), arguments);
}

} // namespace halcyra::sim
