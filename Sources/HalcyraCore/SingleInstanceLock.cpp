#include "HalcyraCore/SingleInstanceLock.h"

#include "HalcyraCore/AppLogger.h"
#include "Platform/Posix/HomeDirectory.h"
#include "Platform/Posix/WriteAll.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace halcyra {

namespace {} // namespace

std::filesystem::path SingleInstanceLock::defaultLockFileURL(const std::string& identifier) {
    return platform::homeDirectory() / "Library/Caches" / (identifier + ".lock");
}

SingleInstanceLock::SingleInstanceLock(std::filesystem::path lockFileURL, AppLogger& logger)
    : lockFileURL_(std::move(lockFileURL)), logger_(logger) {}

SingleInstanceLock::~SingleInstanceLock() {
    release();
}

bool SingleInstanceLock::acquire() {
    dispatch::MutexLock guard(lock_);
    if (fileDescriptor_ >= 0) {
        return true;
    }

    // A failure here shows up as a failed open just below.
    std::error_code ignored;
    std::filesystem::create_directories(lockFileURL_.parent_path(), ignored);

    // Close-on-exec, so that no child process keeps the lock alive after we quit.
    int fd = ::open(lockFileURL_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        int openErrno = errno;
        guard.unlock();
        logger_.warn("SingleInstanceLock failed to open lock file " + lockFileURL_.string() +
                     ": errno=" + std::to_string(openErrno));
        return false;
    }

    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return false;
    }

    // A stale identifier left by a crashed holder is replaced; failures here do not matter,
    // the lock itself is what counts.
    [[maybe_unused]] int truncated = ::ftruncate(fd, 0);
    ::lseek(fd, 0, SEEK_SET);
    platform::writeAll(fd, std::to_string(::getpid()) + "\n");
    fileDescriptor_ = fd;
    return true;
}

void SingleInstanceLock::release() {
    int fd;
    {
        dispatch::MutexLock guard(lock_);
        fd = fileDescriptor_;
        fileDescriptor_ = -1;
    }
    if (fd >= 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
}

bool SingleInstanceLock::isAcquired() const {
    dispatch::MutexLock guard(lock_);
    return fileDescriptor_ >= 0;
}

} // namespace halcyra
