/*
 * Picks the path of the control socket from the environment and makes sure the folder around it is
 * private. resolve only builds a path and touches no file; prepareFolder then takes that path,
 * creates what is missing and judges the folder as it finds it on disk. A folder it has just made
 * passes through the same checks as one that was already there.
 */
#include "SimulatedMacControl/ControlSocketPath.h"

#include "Platform/Posix/ErrorText.h"

#include <cerrno>
#include <sys/stat.h>
#include <vector>

namespace halcyra::sim {

namespace fs = std::filesystem;

fs::path ControlSocketPath::resolve(const platform::Environment& environment, uid_t uid) {
    if (auto path = environment.value(socketVariable); path && !path->empty()) {
        return *path;
    }
    // A relative runtime folder is invalid and ignored, as if unset; a socket named outright is
    // the user's choice, relative or not.
    if (auto folder = environment.value(runtimeFolderVariable);
        folder && fs::path(*folder).is_absolute()) {
        return fs::path(*folder) / "halcyra-sim.sock";
    }
    return fs::path("/tmp") / ("halcyra-sim-" + std::to_string(uid)) / "control.sock";
}

bool ControlSocketPath::prepareFolder(const fs::path& socketPath, uid_t uid, std::string& error) {
    fs::path folder = socketPath.parent_path();
    // A bare name such as "my.sock" has an empty parent, so the working folder is checked in its
    // place.
    if (folder.empty()) {
        folder = ".";
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link is seen as itself and refused below.
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            error = "Cannot inspect the socket folder " + folder.string() + ": " +
                    platform::errorText(errno) + ".";
            return false;
        }
        // Only the missing folders are made, each private.
        std::vector<fs::path> missing;
        // Collects from the innermost folder outwards: for /run/a/b with only /run present,
        // missing holds /run/a/b, then /run/a. The loop below walks it backwards, since mkdir
        // needs the parent first.
        for (fs::path step = folder; !step.empty() && step != step.root_path();
             step = step.parent_path()) {
            struct stat existing {};
            if (::lstat(step.c_str(), &existing) == 0) {
                break;
            }
            missing.push_back(step);
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            // EEXIST is tolerated because another process may have made the folder meanwhile; the
            // checks below still decide whether it will do.
            if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
                error = "Cannot create the socket folder " + it->string() + ": " +
                        platform::errorText(errno) + ".";
                return false;
            }
        }
        if (::lstat(folder.c_str(), &info) != 0) {
            error = "Cannot inspect the socket folder " + folder.string() + ": " +
                    platform::errorText(errno) + ".";
            return false;
        }
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
        error = "The socket folder " + folder.string() + " is not a plain folder.";
        return false;
    }
    if (info.st_uid != uid) {
        error = "The socket folder " + folder.string() + " belongs to another user.";
        return false;
    }
    // 077 masks the group and other bits: 0750 leaves 050 and is refused, 0700 leaves 0.
    if ((info.st_mode & 077) != 0) {
        error = "The socket folder " + folder.string() +
                " is open to other users; use a folder only you can enter (mode 0700).";
        return false;
    }
    return true;
}

} // namespace halcyra::sim
