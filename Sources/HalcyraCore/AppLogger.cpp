#include "HalcyraCore/AppLogger.h"

#include "Platform/Posix/HomeDirectory.h"

namespace halcyra {

// Placeholder until the file writer lands: lines are dropped, flush completes at once.
AppLogger& AppLogger::shared() {
    static AppLogger logger(platform::homeDirectory() / "Library/Logs" / "Halcyra.log", 5242880);
    return logger;
}

AppLogger::AppLogger(std::filesystem::path logFileURL, std::uint64_t)
    : logFileURL_(std::move(logFileURL)) {}
AppLogger::~AppLogger() = default;
void AppLogger::info(const std::string&) {}
void AppLogger::warn(const std::string&) {}
void AppLogger::error(const std::string&) {}
void AppLogger::flush(std::function<void()> completion) {
    if (completion) {
        completion();
    }
}
std::filesystem::path AppLogger::backupLogURL(const std::filesystem::path& logFileURL) {
    return logFileURL;
}

} // namespace halcyra
