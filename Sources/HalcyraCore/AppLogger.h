#pragma once

#include "Dispatch/ThreadSafety.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace halcyra {

namespace dispatch {
class Clock;
class SerialQueue;
} // namespace dispatch

// The one log file. info/warn/error/flush only enqueue work and may be called from any thread;
// all file work happens in order on the logger's own queue, and file failures are silent.
class AppLogger final {
public:
    // ~/Library/Logs/Halcyra.log, rotated at 5 MiB. Created on first use, never destroyed.
    static AppLogger& shared();

    // A limit of 0 counts as 1. The folder of the log file is created if missing.
    AppLogger(std::filesystem::path logFileURL, std::uint64_t maxLogBytes);
    // Writes the lines still pending before it returns. Never destroy a logger from one of its
    // own flush completions.
    ~AppLogger();
    AppLogger(const AppLogger&) = delete;
    AppLogger& operator=(const AppLogger&) = delete;

    const std::filesystem::path& logFileURL() const { return logFileURL_; }

    void info(const std::string& message);
    void warn(const std::string& message);
    void error(const std::string& message);
    // Runs `completion` on the logger's queue once every line requested before it is written.
    void flush(std::function<void()> completion);
    // Blocks until every line requested before the call is written, for `seconds` of real time
    // at most; false when they were not. Never from a flush completion.
    bool waitUntilWritten(double seconds);

    // The clock whose wall view stamps the lines (the platform's; the real one until set).
    // Callable from any thread; the clock is kept as long as the logger.
    void setClock(std::shared_ptr<const dispatch::Clock> clock);

    // The one backup beside the log: app.log -> app.1.log, logfile -> logfile.1.
    static std::filesystem::path backupLogURL(const std::filesystem::path& logFileURL);

private:
    void write(const char* level, const std::string& message);
    void writeLine(std::chrono::system_clock::time_point time, const char* level,
                   const std::string& escapedMessage) const;

    std::filesystem::path logFileURL_;
    std::uint64_t maxFileBytes_;
    // Read on every line without a lock; every clock ever set stays owned below, so the
    // pointer never dangles.
    std::atomic<const dispatch::Clock*> clock_{nullptr};
    dispatch::Mutex clocksMutex_;
    std::vector<std::shared_ptr<const dispatch::Clock>> clocks_ HALCYRA_GUARDED_BY(clocksMutex_);
    // Drained by the destructor, since its tasks read the fields above.
    std::unique_ptr<dispatch::SerialQueue> queue_;
};

} // namespace halcyra
