#include "Platform/Posix/BoundedFileRead.h"

#include "Platform/Posix/ErrorText.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halcyra::platform {

namespace {

// Owns the descriptor, so each early return in read closes it; copying is deleted because two
// owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

BoundedFileRead::Result BoundedFileRead::whole(const std::filesystem::path& file,
                                               std::size_t maxBytes) {
    return read(file, maxBytes, false);
}

BoundedFileRead::Result BoundedFileRead::tail(const std::filesystem::path& file,
                                              std::size_t maxBytes) {
    return read(file, maxBytes, true);
}

BoundedFileRead::Result BoundedFileRead::read(const std::filesystem::path& file,
                                              std::size_t maxBytes, bool tailOnly) {
    Result result;
    // Opening without O_NONBLOCK waits for a writer when the file is a FIFO.
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        // Saved before the stat below, which may overwrite errno.
        result.error = errno;
        if (result.error == ENOENT) {
            result.failure = Failure::missing;
            return result;
        }
        struct stat info {};
        result.regularFile = ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        result.failure = Failure::unreadable;
        return result;
    }
    result.opened = true;
    struct stat info {};
    // Asks about the open descriptor, not the path, so the answers hold for the file being read
    // even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) {
        result.error = errno;
        result.failure = Failure::unreadable;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.failure = S_ISDIR(info.st_mode) ? Failure::directory : Failure::notRegular;
        return result;
    }
    result.regularFile = true;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (!tailOnly && size > maxBytes) {
        result.failure = Failure::tooLarge;
        return result;
    }
    // With size 1000 and maxBytes 300, a tail starts at 700 and the buffer takes 301 bytes; a file
    // within the bound starts at 0.
    result.startOffset = size > maxBytes ? size - maxBytes : 0;
    // One byte more than fstat gave shows a file that grew since; it is read no further.
    const std::uint64_t expected = std::min<std::uint64_t>(size - result.startOffset, maxBytes);
    result.bytes.resize(static_cast<std::size_t>(expected) + 1);
    std::size_t got = 0;
    // pread may return fewer bytes than asked, so the loop goes on from got. Zero means end of
    // file, which comes early if the file shrank.
    while (got < result.bytes.size()) {
        const ssize_t n = ::pread(fd.get(), result.bytes.data() + got, result.bytes.size() - got,
                                  static_cast<off_t>(result.startOffset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result.error = errno;
            result.bytes.clear();
            result.failure = Failure::unreadable;
            return result;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    // Only growth during the read gets here. A whole read at exactly maxBytes that finds one more
    // byte is refused; growth that stays within the bound is kept.
    if (got > maxBytes) {
        if (!tailOnly) {
            result.bytes.clear();
            result.failure = Failure::tooLarge;
            return result;
        }
        // Written to while read: the window ends where the bound does.
        got = maxBytes;
    }
    result.bytes.resize(got);
    return result;
}

std::string BoundedFileRead::describe(const Result& failed, const std::filesystem::path& file,
                                      std::size_t maxBytes) {
    switch (failed.failure.value_or(Failure::unreadable)) {
    case Failure::missing:
        return file.string() + " does not exist.";
    case Failure::directory:
        return file.string() + " is a directory, not a regular file.";
    case Failure::notRegular:
        return file.string() + " is not a regular file.";
    case Failure::tooLarge:
        return file.string() + " is larger than " + std::to_string(maxBytes) + " bytes.";
    case Failure::unreadable:
        break;
    }
    return file.string() + " cannot be read" +
           (failed.error != 0 ? std::string(": ") + errorText(failed.error) : std::string()) + ".";
}

} // namespace halcyra::platform
