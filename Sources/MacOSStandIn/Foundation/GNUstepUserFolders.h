// Not an SDK header: where GNUstep Base, the Foundation beneath the stand-in, keeps a user's
// files, for the processes of this build and for what starts and watches them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halcyra::sim {

// GNUstep Base keeps a user's files (defaults among them) under the home folder that the user
// database names, whatever $HOME says. It takes its user folders from its configuration file
// alone: GNUSTEP_USER_* variables in the environment are not read, and a process sees its
// environment only as it was started, so a later setenv() changes nothing. The ways in are
// GNUSTEP_CONFIG_FILE, naming a configuration of our own, for a process about to be started,
// and GNUstep's configuration call for the running one, before its defaults are first used.
//
// Under a home H: the configuration H/GNUstep/GNUstep.conf (the system's, with every user
// folder moved under H and no per-user configuration file read), defaults in H/GNUstep/Defaults.
class GNUstepUserFolders {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Writes the configuration for `home` and returns the environment entries that make a
    // process started with them use it; nothing when the file cannot be written, or `home`
    // has a quote or a line break, which a value of that file cannot hold.
    static std::optional<Environment> environmentForHome(const std::filesystem::path& home);

    // The file that GNUstep writes a process's standard defaults to under `home`. The domain
    // is named after the process, that is its executable's file name ("Halcyra" for
    // Halcyra.app/Contents/MacOS/Halcyra), not after a bundle identifier, which this GNUstep
    // does not read from an Apple bundle. An XML property list, written on synchronize only.
    static std::filesystem::path userDefaultsFile(const std::filesystem::path& home,
                                                  const std::string& processName);

    // Moves this process's user folders under `home` as environmentForHome does for a new one.
    // Takes effect only if Foundation's defaults have not been used yet in this process.
    static void moveThisProcessInto(const std::filesystem::path& home);

    // The file that GNUstep writes this process's standard defaults to, as it reckons it now.
    static std::filesystem::path userDefaultsFileOfThisProcess();
};

} // namespace halcyra::sim
