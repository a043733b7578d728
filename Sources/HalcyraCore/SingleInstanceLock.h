#pragma once

#include "Dispatch/ThreadSafety.h"

#include <filesystem>
#include <string>

namespace halcyra {

class AppLogger;

// Allows one running copy per user: an exclusive advisory lock on a file in the user's caches.
// The operating system drops the lock when the process ends in any way, so a crashed copy never
// blocks the next start.
class SingleInstanceLock final {
public:
    // <home>/Library/Caches/<identifier>.lock
    static std::filesystem::path defaultLockFileURL(const std::string& identifier);

    // Touches no file. A lock file that cannot be opened is reported to `logger`.
    SingleInstanceLock(std::filesystem::path lockFileURL, AppLogger& logger);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    const std::filesystem::path& lockFileURL() const { return lockFileURL_; }

    // True when this object now holds the lock or already held it; never waits.
    bool acquire() HALCYRA_EXCLUDES(lock_);
    // Safe when not held and when repeated.
    void release() HALCYRA_EXCLUDES(lock_);
    bool isAcquired() const HALCYRA_EXCLUDES(lock_);

private:
    std::filesystem::path lockFileURL_;
    AppLogger& logger_;
    mutable dispatch::Mutex lock_;
    int fileDescriptor_ HALCYRA_GUARDED_BY(lock_) = -1;
};

} // namespace halcyra
