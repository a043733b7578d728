/*
 * Checks that a lock file admits one holder at a time: between objects in one process, between
 * processes, and after a holder has died. Tests that need a second process start a child by action
 * name, pass it the lock path and often a HOME of its own through the environment, and read the
 * outcome from its exit status or signal. The lock file's content, which is the holder's process
 * id, shows who last took the lock. HOME also decides where a child writes its log, which is how
 * warnings are observed.
 */
#include "HalcyraCore/AppLogger.h"
#include "HalcyraCore/SingleInstanceLock.h"
#include "ProcessTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace halcyra {
namespace {

namespace fs = std::filesystem;
using test::ChildAction;
using test::readFile;
using test::runChild;
using test::TemporaryFolder;

// Must be set for each child that is started, since both child actions build their path from it
// without checking for null.
constexpr const char* lockPathVariable = "HALCYRA_TEST_LOCK_PATH";

// The whole content of the file, so process 4242 gives "4242" and a newline. Comparing all of it
// also catches remains of an older, longer text.
std::string pidLine(pid_t pid) {
    return std::to_string(pid) + "\n";
}

// Blocks until the flush callback has run, which also keeps the captured promise alive for as long
// as the callback needs it.
void waitForSharedLogger() {
    std::promise<void> written;
    AppLogger::shared().flush([&written] { written.set_value(); });
    written.get_future().wait();
}

bool holdsDescriptorFor(const fs::path& file) {
    std::error_code error;
    // The links in /proc hold resolved paths, so the wanted path is resolved as well. The weak
    // form also accepts a file that does not exist yet.
    fs::path target = fs::weakly_canonical(file, error);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        // A descriptor can disappear during the walk. The error then leaves an empty path, which
        // does not match, and nothing is thrown.
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError) == target) {
            return true;
        }
    }
    return false;
}

// Child: 3 when it inherited a descriptor of the lock file, else 1 when it got the lock, 0 when
// it was refused. Waits for its log so that any warning it wrote is on disk.
const ChildAction tryLock("try-lock", [] {
    fs::path path = std::getenv(lockPathVariable);
    // Has to come before acquire, or the descriptor the child opens itself would look inherited.
    if (holdsDescriptorFor(path)) {
        return 3;
    }
    SingleInstanceLock lock(path, AppLogger::shared());
    bool acquired = lock.acquire();
    waitForSharedLogger();
    return acquired ? 1 : 0;
});

// Child: takes the lock and dies without releasing it.
const ChildAction crashHoldingLock("crash-holding-lock", [] {
    // SIGKILL runs no destructors, so the system has to free the lock, not this object.
    static SingleInstanceLock lock(std::getenv(lockPathVariable), AppLogger::shared());
    if (!lock.acquire()) {
        // Status 2 means the lock was not obtained and 4 that the kill did not end the process;
        // the test accepts neither.
        return 2;
    }
    std::raise(SIGKILL);
    return 4;
});

TEST(SingleInstanceLock, DefaultLockFileIsInTheUsersCaches) {
    TemporaryFolder home;
    test::ScopedEnvironmentVariable homeVariable("HOME", home.path().string());
    struct Case {
        std::string identifier;
        std::string fileName;
    };
    // The identifiers contain dots, so the suffix must be appended. Replacing an extension would
    // turn org.example.other.app into org.example.other.lock.
    for (const Case& c : {Case{"com.quorvel.Halcyra", "com.quorvel.Halcyra.lock"},
                          Case{"org.example.other.app", "org.example.other.app.lock"}}) {
        EXPECT_EQ(SingleInstanceLock::defaultLockFileURL(c.identifier),
                  home.path() / "Library" / "Caches" / c.fileName)
            << c.identifier;
    }
}

TEST(SingleInstanceLock, AcquireCreatesFolderAndWritesOwnerOnlyFileWithPid) {
    TemporaryFolder folder;
    // Two folder levels are missing, so creating only the direct parent would not be enough.
    fs::path path = folder.path() / "missing" / "nested" / "app.lock";
    SingleInstanceLock lock(path, AppLogger::shared());
    EXPECT_FALSE(fs::exists(path)) << "construction must not touch the file";
    EXPECT_FALSE(lock.isAcquired());

    ASSERT_TRUE(lock.acquire());
    EXPECT_TRUE(lock.isAcquired());
    EXPECT_EQ(lock.lockFileURL(), path);
    EXPECT_EQ(readFile(path), pidLine(::getpid()));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions, which must be read and write
    // for the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SingleInstanceLock, AcquireAgainKeepsTheLockAndLeavesTheFileAlone) {
    TemporaryFolder folder;
    fs::path path = folder.path() / "app.lock";
    SingleInstanceLock lock(path, AppLogger::shared());
    ASSERT_TRUE(lock.acquire());
    // Overwrites the process id, so a second acquire that wrote the file again would be noticed.
    std::ofstream(path, std::ios::trunc) << "marker";

    EXPECT_TRUE(lock.acquire());
    EXPECT_TRUE(lock.isAcquired());
    EXPECT_EQ(readFile(path), "marker");
}

TEST(SingleInstanceLock, ObjectsInOneProcessExcludeEachOtherUntilReleased) {
    TemporaryFolder folder;
    fs::path path = folder.path() / "app.lock";
    SingleInstanceLock first(path, AppLogger::shared());
    SingleInstanceLock second(path, AppLogger::shared());
    ASSERT_TRUE(first.acquire());
    // Closing this stream would drop a classic fcntl record lock held by the process, and such a
    // lock would not keep two objects of one process apart either.
    std::ofstream(path, std::ios::trunc) << "first";

    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.isAcquired());
    EXPECT_EQ(readFile(path), "first") << "a refused acquire must not rewrite the file";

    first.release();
    EXPECT_FALSE(first.isAcquired());
    // Deleting the file on release could let one process lock the old file while another locks a
    // new one under the same name.
    EXPECT_TRUE(fs::exists(path)) << "the lock file stays on disk";
    EXPECT_TRUE(second.acquire());
    EXPECT_EQ(readFile(path), pidLine(::getpid()));
}

TEST(SingleInstanceLock, EndOfTheObjectReleasesTheLock) {
    TemporaryFolder folder;
    fs::path path = folder.path() / "app.lock";
    {
        SingleInstanceLock scoped(path, AppLogger::shared());
        ASSERT_TRUE(scoped.acquire());
    }
    SingleInstanceLock next(path, AppLogger::shared());
    EXPECT_TRUE(next.acquire());
}

TEST(SingleInstanceLock, ReleaseWithoutLockOrRepeatedClosesNothingElse) {
    TemporaryFolder folder;
    fs::path path = folder.path() / "app.lock";
    SingleInstanceLock lock(path, AppLogger::shared());
    // Releasing a lock that was never taken must do nothing, not even create the file.
    lock.release();
    EXPECT_FALSE(lock.isAcquired());
    EXPECT_FALSE(fs::exists(path));

    ASSERT_TRUE(lock.acquire());
    lock.release();
    // Most likely reuses the number the lock file had; a second close would hit it.
    int unrelated = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(unrelated, 0);
    lock.release();
    // F_GETFD fails with -1 on a closed descriptor, so any other answer means this one is still
    // open.
    EXPECT_NE(::fcntl(unrelated, F_GETFD), -1) << "release closed a descriptor it did not own";
    ::close(unrelated);
    EXPECT_FALSE(lock.isAcquired());
}

TEST(SingleInstanceLock, SecondProcessIsRefusedAndTheFileStillNamesTheFirst) {
    TemporaryFolder folder;
    fs::path path = folder.path() / "app.lock";
    fs::path childHome = folder.path() / "child-home";
    fs::create_directories(childHome);
    SingleInstanceLock lock(path, AppLogger::shared());
    ASSERT_TRUE(lock.acquire());

    auto refused =
        runChild("try-lock", {{lockPathVariable, path.string()}, {"HOME", childHome.string()}});
    ASSERT_TRUE(refused.exited) << "signal " << refused.signal;
    // Tested apart from the next check, so the failure message tells a leaked descriptor from a
    // lock granted twice.
    EXPECT_NE(refused.exitStatus, 3) << "the child inherited the lock file's descriptor";
    EXPECT_EQ(refused.exitStatus, 0) << "the child got the lock the parent holds";
    EXPECT_EQ(readFile(path), pidLine(::getpid()));
    // The child flushes its logger before it exits, so a missing file means that no warning was
    // written, not that one was still on its way.
    EXPECT_FALSE(fs::exists(childHome / "Library" / "Logs" / "Halcyra.log"))
        << "a held lock is not worth a warning";

    lock.release();
    auto granted =
        runChild("try-lock", {{lockPathVariable, path.string()}, {"HOME", childHome.string()}});
    ASSERT_TRUE(granted.exited);
    EXPECT_EQ(granted.exitStatus, 1);
    // The child has already exited, yet its id remains, because the file outlives the lock.
    EXPECT_EQ(readFile(path), pidLine(granted.pid));
}

TEST(SingleInstanceLock, CrashedHolderLeavesAStaleFileThatTheNextHolderRewrites) {
    TemporaryFolder folder;
    fs::path path = folder.path() / "app.lock";
    auto crashed = runChild("crash-holding-lock", {{lockPathVariable, path.string()}});
    ASSERT_FALSE(crashed.exited) << "exit status " << crashed.exitStatus;
    ASSERT_EQ(crashed.signal, SIGKILL);
    ASSERT_EQ(readFile(path), pidLine(crashed.pid));

    SingleInstanceLock lock(path, AppLogger::shared());
    // The file still names the dead process, so its content must not decide whether the lock is
    // free.
    EXPECT_TRUE(lock.acquire());
    EXPECT_EQ(readFile(path), pidLine(::getpid()));
}

TEST(SingleInstanceLock, UnopenableLockFileIsReportedInTheLogAndRefused) {
    TemporaryFolder folder;
    fs::path blocker = folder.path() / "blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    // A regular file stands where a folder is needed, so the path cannot be created or opened and
    // the error is ENOTDIR.
    fs::path path = blocker / "Caches" / "app.lock";
    fs::path childHome = folder.path() / "home";
    fs::create_directories(childHome);

    auto outcome =
        runChild("try-lock", {{lockPathVariable, path.string()}, {"HOME", childHome.string()}});
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    // The same status as for a lock held elsewhere; only the log tells the two apart.
    EXPECT_EQ(outcome.exitStatus, 0);

    std::string log = readFile(childHome / "Library" / "Logs" / "Halcyra.log");
    // The match covers the whole log, so exactly one warning is allowed. Special characters in the
    // path are escaped first, so that a.b becomes a\.b and the dot matches only a dot.
    std::regex expected(
        R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] \[WARN\] )"
        "SingleInstanceLock failed to open lock file " +
        std::regex_replace(path.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        ": errno=" + std::to_string(ENOTDIR) + "\n");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

} // namespace
} // namespace halcyra
