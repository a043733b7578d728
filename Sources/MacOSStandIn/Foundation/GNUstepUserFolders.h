// Not an SDK header: where GNUstep Base, the Foundation beneath the stand-in, keeps a user's
// files, for the processes of this build and for what watches them.
#pragma once

#include <filesystem>

namespace halcyra::sim {

// GNUstep Base keeps a user's files (defaults among them) under the home folder that the user
// database names, whatever $HOME says. It takes its user folders from its configuration alone:
// GNUSTEP_USER_* variables in the environment are not read, and a process sees its environment
// only as it was started, so a later setenv() changes nothing. The way in for the running
// process is GNUstep's configuration call, before its defaults are first used.
class GNUstepUserFolders {
public:
    // Moves this process's user folders under `home` (defaults in `home`/GNUstep/Defaults, no
    // per-user configuration file read). Takes effect only if Foundation's defaults have not been
    // used yet in this process.
    static void moveThisProcessInto(const std::filesystem::path& home);

    // The file that GNUstep writes this process's standard defaults to, as it reckons it now:
    // the domain is named after the process, that is its executable's file name ("Halcyra" for
    // Halcyra.app/Contents/MacOS/Halcyra). An XML property list, written on synchronize only.
    static std::filesystem::path userDefaultsFileOfThisProcess();
};

} // namespace halcyra::sim
