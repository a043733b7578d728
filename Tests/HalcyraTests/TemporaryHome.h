#pragma once

#include "HalcyraCore/AppLogger.h"
#include "Support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace halcyra::testing {

// A fresh home folder for one test, set as HOME before anything reads it, with a logger writing
// to the home's own log file; removed afterwards.
class TemporaryHome {
public:
    explicit TemporaryHome(const std::string& prefix = "halcyra-home")
        : folder_(prefix), logger_(std::make_unique<AppLogger>(
                               folder_.path() / "Library/Logs/Halcyra.log", 5 * 1024 * 1024)) {
        setenv("HOME", folder_.path().c_str(), 1);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }
    AppLogger& logger() { return *logger_; }

    // Every line of the log written so far.
    std::vector<std::string> logLines() {
        std::promise<void> written;
        logger_->flush([&written] { written.set_value(); });
        written.get_future().wait();
        std::vector<std::string> lines;
        std::ifstream input(logger_->logFileURL());
        for (std::string line; std::getline(input, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // The messages of the log lines at `level` ("INFO", "WARN", "ERROR"), without time stamps.
    std::vector<std::string> logMessages(const std::string& level) {
        std::vector<std::string> messages;
        const std::string marker = "] [" + level + "] ";
        for (const std::string& line : logLines()) {
            if (auto at = line.find(marker); at != std::string::npos) {
                messages.push_back(line.substr(at + marker.size()));
            }
        }
        return messages;
    }

private:
    test::TemporaryFolder folder_;
    // Declared after the folder, so the logger is gone before its folder is removed.
    std::unique_ptr<AppLogger> logger_;
};

} // namespace halcyra::testing
