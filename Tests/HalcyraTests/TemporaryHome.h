#pragma once

#include "HalcyraCore/AppLogger.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halcyra::testing {

// A fresh home folder for one test, set as HOME before anything reads it (the logger's file
// lives under it), removed afterwards.
class TemporaryHome {
public:
    explicit TemporaryHome(const std::string& prefix = "halcyra-home") {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path_ = buffer.data();
        setenv("HOME", path_.c_str(), 1);
    }
    ~TemporaryHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Every line of the log written so far.
    static std::vector<std::string> logLines() {
        std::promise<void> written;
        AppLogger::shared().flush([&written] { written.set_value(); });
        written.get_future().wait();
        std::vector<std::string> lines;
        std::ifstream input(AppLogger::shared().logFileURL());
        for (std::string line; std::getline(input, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // The messages of the log lines at `level` ("INFO", "WARN", "ERROR"), without time stamps.
    static std::vector<std::string> logMessages(const std::string& level) {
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
    std::filesystem::path path_;
};

} // namespace halcyra::testing
