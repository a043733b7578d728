#pragma once

#include <filesystem>
#include <string>

namespace halcyra::sim {

// Folder that stands for "/" of the simulated Mac: $HALCYRA_SIM_ROOT when set, else the
// SimulatedMacRoot folder of the build tree.
std::filesystem::path simulatedRoot();

// Maps an absolute macOS system path ("/System/Library/...", "/bin/launchctl") under the
// simulated root; relative paths are returned unchanged.
std::filesystem::path resolveSystemPath(const std::string& macPath);

} // namespace halcyra::sim
