#pragma once

#include "HalcyraCore/AppLogger.h"
#include "Support/TemporaryFolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halcyra::testing {

// A logger writing to a file of its own in a fresh temporary folder, and the lines it wrote as
// "LEVEL message" (the time stamp cut off).
class CapturedLog {
public:
    CapturedLog()
        : logger_(std::make_unique<AppLogger>(folder_.path() / "Halcyra.log", 5 * 1024 * 1024)) {}
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    AppLogger& logger() { return *logger_; }

    std::vector<std::string> lines() {
        std::promise<void> flushed;
        logger_->flush([&flushed] { flushed.set_value(); });
        // Only a guard against a hang, not a measure of speed.
        if (flushed.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the logger never flushed";
            return {};
        }
        std::vector<std::string> result;
        std::ifstream file(logger_->logFileURL());
        for (std::string line; std::getline(file, line);) {
            result.push_back(withoutTimeStamp(line));
        }
        return result;
    }

private:
    // "[time] [LEVEL] message" becomes "LEVEL message".
    static std::string withoutTimeStamp(const std::string& line) {
        const auto levelStart = line.find("] [");
        const auto levelEnd =
            levelStart == std::string::npos ? levelStart : line.find("] ", levelStart + 3);
        if (line.empty() || line.front() != '[' || levelEnd == std::string::npos) {
            return line;
        }
        return line.substr(levelStart + 3, levelEnd - levelStart - 3) + " " +
               line.substr(levelEnd + 2);
    }

    // Declared before the logger, so the logger is gone before its folder is removed.
    test::TemporaryFolder folder_{"halcyra-log"};
    std::unique_ptr<AppLogger> logger_;
};

} // namespace halcyra::testing
