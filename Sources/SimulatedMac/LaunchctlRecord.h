#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halcyra::sim {

// The simulated Mac's /bin/launchctl does nothing but append the arguments of every run to a
// record file, and exit with 0 or a status a test asks for. Any byte may appear in an argument,
// so each run is stored length-prefixed: "<count>\n" then "<length>:<bytes>\n" per argument.
struct LaunchctlRecord {
    // Environment variable naming the record file (else `defaultPath()`).
    static constexpr const char* pathVariable = "HALCYRA_LAUNCHCTL_RECORD";
    // Environment variable with the exit status the stand-in returns (else 0).
    static constexpr const char* exitStatusVariable = "HALCYRA_LAUNCHCTL_EXIT_STATUS";

    // <simulated root>/var/log/launchctl.record
    static std::filesystem::path defaultPath();

    static std::string encode(const std::vector<std::string>& arguments) {
        std::string entry = std::to_string(arguments.size()) + "\n";
        for (const auto& argument : arguments) {
            entry += std::to_string(argument.size()) + ":" + argument + "\n";
        }
        return entry;
    }

    // Every complete run in the text, in order; a damaged tail is ignored.
    static std::vector<std::vector<std::string>> decode(std::string_view text) {
        std::vector<std::vector<std::string>> runs;
        while (!text.empty()) {
            std::optional<std::size_t> count = readNumber(text, '\n');
            if (!count) {
                break;
            }
            std::vector<std::string> arguments;
            for (std::size_t index = 0; index < *count; ++index) {
                std::optional<std::size_t> length = readNumber(text, ':');
                if (!length || text.size() < *length + 1 || text[*length] != '\n') {
                    return runs;
                }
                arguments.emplace_back(text.substr(0, *length));
                text.remove_prefix(*length + 1);
            }
            runs.push_back(std::move(arguments));
        }
        return runs;
    }

    static std::vector<std::vector<std::string>> read(const std::filesystem::path& path) {
        std::ifstream input(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(input)),
                               std::istreambuf_iterator<char>());
        return decode(text);
    }

private:
    static std::optional<std::size_t> readNumber(std::string_view& text, char terminator) {
        const std::size_t end = text.find(terminator);
        if (end == 0 || end == std::string_view::npos || end > 19) {
            return std::nullopt;
        }
        std::size_t value = 0;
        for (char digit : text.substr(0, end)) {
            if (digit < '0' || digit > '9') {
                return std::nullopt;
            }
            value = value * 10 + static_cast<std::size_t>(digit - '0');
        }
        text.remove_prefix(end + 1);
        return value;
    }
};

} // namespace halcyra::sim
