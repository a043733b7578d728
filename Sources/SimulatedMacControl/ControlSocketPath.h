#pragma once

#include "Platform/Environment.h"

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace halcyra::sim {

// Where the control surface's socket lives, agreed by the agent and halcyra-sim without talking:
// $HALCYRA_SIM_SOCKET when set and not empty (a relative one from each side's working folder),
// else $XDG_RUNTIME_DIR/halcyra-sim.sock when that folder is an absolute path, else
// /tmp/halcyra-sim-<uid>/control.sock. Its folder must be the user's alone: prepareFolder
// creates a missing one with mode 0700 and refuses an existing one that is a symbolic link,
// belongs to someone else or lets group or others in (the folder is what keeps other users from
// replacing the socket). It never changes an existing folder.
class ControlSocketPath {
public:
    static constexpr const char* socketVariable = "HALCYRA_SIM_SOCKET";
    static constexpr const char* runtimeFolderVariable = "XDG_RUNTIME_DIR";

    static std::filesystem::path resolve(const platform::Environment& environment, uid_t uid);

    // False, with a sentence in `error`, when the folder cannot be made or is not private.
    static bool prepareFolder(const std::filesystem::path& socketPath, uid_t uid,
                              std::string& error);
};

} // namespace halcyra::sim
