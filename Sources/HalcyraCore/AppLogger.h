#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace halcyra {

// The one log file. info/warn/error/flush only enqueue work and may be called from any thread.
class AppLogger final {
public:
    static AppLogger& shared();

    AppLogger(std::filesystem::path logFileURL, std::uint64_t maxLogBytes);
    ~AppLogger();
    AppLogger(const AppLogger&) = delete;
    AppLogger& operator=(const AppLogger&) = delete;

    const std::filesystem::path& logFileURL() const { return logFileURL_; }

    void info(const std::string& message);
    void warn(const std::string& message);
    void error(const std::string& message);
    // Runs `completion` on the logger's queue once every line requested before it is written.
    void flush(std::function<void()> completion);

    static std::filesystem::path backupLogURL(const std::filesystem::path& logFileURL);

private:
    std::filesystem::path logFileURL_;
};

} // namespace halcyra
