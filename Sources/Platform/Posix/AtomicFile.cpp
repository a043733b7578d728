#include "Platform/Posix/AtomicFile.h"

#include "Platform/Posix/ErrorText.h"
#include "Platform/Posix/WriteAll.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace halcyra::platform {

namespace {

std::string describeFailure(const std::filesystem::path& path, int error) {
    return "The file \"" + path.string() + "\" couldn't be saved: " + errorText(error);
}

} // namespace

std::optional<std::string> writeFileAtomically(const std::filesystem::path& path,
                                               std::string_view bytes, mode_t mode) {
    // A bare name has no parent, so "a.txt" gives the pattern "./.a.txt.XXXXXX"; rename needs both
    // names on one file system.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    const std::string pattern = (folder / name).string();
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');

    // Close-on-exec, so a program started meanwhile (launchctl) never inherits the file.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return describeFailure(path, errno);
    }
    int error = 0;
    // mkostemp creates the file as 0600, and fchmod ignores the umask. fsync precedes the rename
    // so the new name never stands for unflushed data.
    if (!writeAll(fd, bytes) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.data(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.data());
        return describeFailure(path, error);
    }
    return std::nullopt;
}

} // namespace halcyra::platform
