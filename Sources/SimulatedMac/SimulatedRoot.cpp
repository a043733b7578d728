/*
 * Puts absolute paths under a root folder that is looked up anew on each call.
 */
#include "SimulatedMac/SimulatedRoot.h"

#include <cstdlib>

namespace halcyra::sim {

std::filesystem::path simulatedRoot() {
    if (const char* root = std::getenv("HALCYRA_SIM_ROOT"); root != nullptr && *root != '\0') {
        return root;
    }
    return HALCYRA_SIM_DEFAULT_ROOT;
}

std::filesystem::path resolveSystemPath(const std::string& macPath) {
    if (macPath.empty() || macPath.front() != '/') {
        return macPath;
    }
    // Joining with an absolute path would discard the root, so the leading slash is cut first.
    return simulatedRoot() / macPath.substr(1);
}

} // namespace halcyra::sim
