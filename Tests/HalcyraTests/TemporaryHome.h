#pragma once

#include "HalcyraCore/AppLogger.h"
#include "Support/TemporaryFolder.h"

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
    explicit TemporaryHome(const std::string& prefix = "halcyra-home") : folder_(prefix) {
        setenv("HOME", folder_.path().c_str(), 1);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }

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
    test::TemporaryFolder folder_;
};

} // namespace halcyra::testing
