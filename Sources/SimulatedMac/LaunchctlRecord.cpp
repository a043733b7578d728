/*
 * Places the launchctl record file in the simulated root's log directory.
 */
#include "SimulatedMac/LaunchctlRecord.h"

#include "SimulatedMac/SimulatedRoot.h"

namespace halcyra::sim {

std::filesystem::path LaunchctlRecord::defaultPath() {
    return simulatedRoot() / "var/log/launchctl.record";
}

} // namespace halcyra::sim
