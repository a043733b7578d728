/*
 * Picks the system root from the environment or the build's default, afresh on each call.
 */
#include "MacOSStandIn/StandInSystemRoot.h"

#include <cstdlib>

namespace halcyra::standin {

std::filesystem::path systemRoot() {
    // A variable set to the empty text counts as unset.
    if (const char* root = std::getenv("HALCYRA_SIM_ROOT"); root != nullptr && *root != '\0') {
        return root;
    }
    return HALCYRA_STANDIN_DEFAULT_ROOT;
}

} // namespace halcyra::standin
