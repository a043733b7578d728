#include "HalcyraCore/AppLogger.h"

#include "Dispatch/Clock.h"
#include "Dispatch/Semaphore.h"
#include "Dispatch/SerialQueue.h"
#include "HalcyraCore/UnicodeText.h"
#include "Platform/Posix/HomeDirectory.h"
#include "Platform/Posix/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace halcyra {

namespace {

namespace fs = std::filesystem;

constexpr const char* queueLabel = "com.quorvel.Halcyra.logger";
constexpr std::uint64_t sharedLogLimitBytes = 5242880;
// How long the process end waits for lines still on the queue.
constexpr double exitDrainSeconds = 2.0;

// The code point of the control character at `at` (C0 but TAB, DEL, or C1 in its UTF-8 form)
// and its length in bytes; nothing for any other character.
std::optional<std::pair<unsigned, std::size_t>> controlAt(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
        return std::pair{static_cast<unsigned>(byte), std::size_t{1}};
    }
    if (byte == 0xC2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F) {
            return std::pair{static_cast<unsigned>(next), std::size_t{2}};
        }
    }
    return std::nullopt;
}

// One physical line whoever reads it: line breaks as \r and \n, every other control character
// (which a terminal showing the log would obey) as \u and four hex digits. Runs on the caller's
// thread, so a message without any is returned as it is, and runs between them are copied whole.
std::string escapeMessage(const std::string& message) {
    std::string escaped;
    std::size_t copiedUpTo = 0;
    for (std::size_t at = 0; at < message.size(); ++at) {
        const auto control = controlAt(message, at);
        if (!control) {
            continue;
        }
        if (escaped.empty()) {
            escaped.reserve(message.size() + 16);
        }
        escaped.append(message, copiedUpTo, at - copiedUpTo);
        const auto [codePoint, length] = *control;
        if (codePoint == '\r') {
            escaped += "\\r";
        } else if (codePoint == '\n') {
            escaped += "\\n";
        } else {
            char text[8];
            std::snprintf(text, sizeof text, "\\u%04X", codePoint);
            escaped += text;
        }
        at += length - 1;
        copiedUpTo = at + 1;
    }
    if (copiedUpTo == 0) {
        return message;
    }
    escaped.append(message, copiedUpTo, std::string::npos);
    return escaped;
}

// 2024-05-01T09:03:07.125Z
std::string formatTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto milliseconds = floor<std::chrono::milliseconds>(time);
    auto wholeSeconds = floor<seconds>(milliseconds);
    auto fraction = (milliseconds - wholeSeconds).count();
    std::time_t seconds = system_clock::to_time_t(wholeSeconds);
    std::tm utc{};
    if (::gmtime_r(&seconds, &utc) == nullptr) {
        return "0000-00-00T00:00:00.000Z";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(fraction));
    return text;
}

// How often a line goes after a log file that another process rotated or removed just then.
constexpr int maxWriteAttempts = 8;

enum class Outcome {
    done,    // written, or dropped for good
    moved,   // the path names another file now: try again with that one
    missing, // no file at the path: create it
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Several processes may write one log (a second copy, a test, a tool). Each holds an advisory
// lock on the open file while it reads the size, rotates or appends, so the cut-back of a line
// that did not fit and the rotation act on the size as it really is. Released by the close.
void lockExclusively(int fd) {
    // Without locks (some network file systems) the writes still go ahead, uncoordinated.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Under the lock: the line goes to the end, or the file is rotated first when it has reached
// the limit. Lines appended to a file after it was renamed to the backup would land in the wrong
// file, so the path must still name the opened file.
Outcome appendOrRotate(const fs::path& path, std::string_view bytes, std::uint64_t maxBytes) {
    // Non-blocking so that a pipe put in the log's place cannot stall the queue.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT ? Outcome::missing : Outcome::done;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        // A device or pipe has no size to rotate on or cut back to.
        platform::writeAll(fd, bytes);
        ::close(fd);
        return Outcome::done;
    }
    lockExclusively(fd);
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !sameFile(named, opened)) {
        ::close(fd);
        return Outcome::moved;
    }
    // The size now, with the lock held: no writer that follows the lock changes it meanwhile.
    ::fstat(fd, &opened);
    const auto size = static_cast<std::uint64_t>(opened.st_size);
    if (size >= maxBytes) {
        // Only the last full log survives as the backup. Renamed while locked, so a process that
        // waited for the lock finds the path moved on and never rotates this file twice.
        const fs::path backup = AppLogger::backupLogURL(path);
        std::error_code error;
        fs::remove(backup, error);
        fs::rename(path, backup, error);
        if (!error) {
            ::close(fd);
            return Outcome::missing;
        }
        // Not movable: the line still goes to the old file.
    }
    if (!platform::writeAll(fd, bytes)) {
        // A line cut short (full disk, size limit) would run into the next one; take it back,
        // but never lengthen a file that something else shortened meanwhile.
        struct stat after {};
        if (::fstat(fd, &after) == 0 && after.st_size > opened.st_size) {
            [[maybe_unused]] int truncated = ::ftruncate(fd, opened.st_size);
        }
    }
    ::close(fd);
    return Outcome::done;
}

// Readers never see a half-written first line. Linking into place rather than renaming keeps a
// file that another writer created meanwhile; the line is then appended to it instead.
Outcome createFileAtomically(const fs::path& path, std::string_view bytes) {
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    std::string temporary = (path.parent_path() / name).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return Outcome::done;
    }
    ::fchmod(fd, 0644);
    bool written = platform::writeAll(fd, bytes);
    if (::close(fd) != 0) {
        written = false;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return Outcome::done;
    }
    if (::link(temporary.c_str(), path.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return Outcome::done;
    }
    struct stat existing {};
    if (errno == EEXIST && ::stat(path.c_str(), &existing) == 0) {
        ::unlink(temporary.c_str());
        return Outcome::moved;
    }
    // File systems without hard links, and a symbolic link whose target is gone: nothing could
    // be appended to that, so it is replaced like a missing log.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
    }
    return Outcome::done;
}

} // namespace

AppLogger& AppLogger::shared() {
    // Never destroyed, so lines logged from static destructors still find a live queue.
    static AppLogger* const logger = [] {
        auto* created = new AppLogger(platform::homeDirectory() / "Library/Logs" / "Halcyra.log",
                                      sharedLogLimitBytes);
        // Lines logged just before the process ends (the shutdown's last words) still reach the
        // file. Skipped when the process ends from a task of the logger itself.
        std::atexit([] {
            AppLogger& shared = AppLogger::shared();
            if (shared.queue_->isCurrent()) {
                return;
            }
            shared.waitUntilWritten(exitDrainSeconds);
        });
        return created;
    }();
    return *logger;
}

AppLogger::AppLogger(std::filesystem::path logFileURL, std::uint64_t maxLogBytes)
    : logFileURL_(std::move(logFileURL)), maxFileBytes_(std::max<std::uint64_t>(maxLogBytes, 1)),
      queue_(std::make_unique<dispatch::SerialQueue>(queueLabel)) {
    // A failure leaves the logger usable; its writes then fail silently.
    std::error_code ignored;
    fs::create_directories(logFileURL_.parent_path(), ignored);
}

// The queued writes read this logger's fields, so they all run before the fields go.
AppLogger::~AppLogger() {
    queue_->drain();
}

void AppLogger::info(const std::string& message) {
    write("INFO", message);
}
void AppLogger::warn(const std::string& message) {
    write("WARN", message);
}
void AppLogger::error(const std::string& message) {
    write("ERROR", message);
}

void AppLogger::flush(std::function<void()> completion) {
    if (completion) {
        queue_->async(std::move(completion));
    }
}

bool AppLogger::waitUntilWritten(double seconds) {
    auto written = std::make_shared<dispatch::Semaphore>();
    queue_->async([written] { written->signal(); });
    return written->waitFor(seconds);
}

void AppLogger::setClock(std::shared_ptr<const dispatch::Clock> clock) {
    if (!clock) {
        return;
    }
    dispatch::MutexLock lock(clocksMutex_);
    clock_.store(clock.get(), std::memory_order_release);
    clocks_.push_back(std::move(clock));
}

fs::path AppLogger::backupLogURL(const fs::path& logFileURL) {
    fs::path extension = logFileURL.extension();
    std::string name = logFileURL.stem().string() + ".1" + extension.string();
    return logFileURL.parent_path() / name;
}

void AppLogger::write(const char* level, const std::string& message) {
    // The caller pays for the time point, the escaping and the enqueue; formatting and file work
    // happen on the queue.
    const dispatch::Clock* const clock = clock_.load(std::memory_order_acquire);
    const auto time = clock != nullptr ? clock->wallNow() : std::chrono::system_clock::now();
    queue_->async(
        [this, time, level, escaped = escapeMessage(message)] { writeLine(time, level, escaped); });
}

void AppLogger::writeLine(std::chrono::system_clock::time_point time, const char* level,
                          const std::string& escapedMessage) const {
    std::string line;
    line.reserve(escapedMessage.size() + 40);
    line += '[';
    line += formatTimestamp(time);
    line += "] [";
    line += level;
    line += "] ";
    line += escapedMessage;
    line += '\n';

    // Keeps the file valid UTF-8 without losing the line.
    replaceIllFormedUtf8(line);

    // Rotation is decided on the size before the line, under the same lock as the append.
    Outcome outcome = Outcome::moved;
    for (int attempt = 0; attempt < maxWriteAttempts && outcome != Outcome::done; ++attempt) {
        outcome = outcome == Outcome::missing ? createFileAtomically(logFileURL_, line)
                                              : appendOrRotate(logFileURL_, line, maxFileBytes_);
    }
}

} // namespace halcyra
