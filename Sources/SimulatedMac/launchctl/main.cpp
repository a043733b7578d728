// The simulated Mac's /bin/launchctl: records its arguments and exits, loading nothing.

#include "SimulatedMac/LaunchctlRecord.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

// Tries three places in order: the variable naming the record itself, then the simulated root,
// then the root worked out from this program's own location. A variable set to an empty string
// counts as unset.
std::filesystem::path recordPath() {
    using halcyra::sim::LaunchctlRecord;
    if (const char* path = std::getenv(LaunchctlRecord::pathVariable); path && *path) {
        return path;
    }
    if (const char* root = std::getenv("HALCYRA_SIM_ROOT"); root && *root) {
        return std::filesystem::path(root) / "var/log/launchctl.record";
    }
    // Installed as <root>/bin/launchctl.
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    // `/sim/bin/launchctl` loses two components and gives `/sim`; if the link can't be read, the
    // record goes below the working directory.
    const auto root = error ? std::filesystem::path(".") : self.parent_path().parent_path();
    return root / "var/log/launchctl.record";
}

// `write` may take just part of the bytes, so the loop goes on from `done`; an interrupted call is
// repeated.
bool appendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto path = recordPath();
    // A failure here is not reported on its own: `open` then fails and `perror` tells why.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);

    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // The exclusive lock, held until the descriptor closes, keeps records of launches running at
    // once from mixing.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 ||
        !appendAll(fd, halcyra::sim::LaunchctlRecord::encode(arguments))) {
        std::perror("launchctl stand-in");
        return 70;
    }
    ::close(fd);

    // Like the real program it talks on its outputs; callers are expected to discard them.
    std::printf("launchctl stand-in: %d argument(s)\n", argc - 1);
    std::fprintf(stderr, "launchctl stand-in: recorded to %s\n", path.c_str());

    if (const char* status = std::getenv(halcyra::sim::LaunchctlRecord::exitStatusVariable)) {
        return static_cast<int>(std::strtol(status, nullptr, 10));
    }
    return 0;
}
