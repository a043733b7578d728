#include "MacOSStandIn/Foundation/GNUstepUserFolders.h"

#include "Platform/Posix/AtomicFile.h"

#import <Foundation/Foundation.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>

namespace halcyra::sim {

namespace {

namespace fs = std::filesystem;

// Where this GNUstep reads its configuration unless GNUSTEP_CONFIG_FILE names another.
constexpr const char* systemConfigurationFile = "/etc/GNUstep/GNUstep.conf";

fs::path configurationFile(const fs::path& home) {
    return home / "GNUstep/GNUstep.conf";
}

fs::path defaultsFolder(const fs::path& home) {
    return home / "GNUstep/Defaults";
}

// What must change in a configuration for `home`: the defaults folder, every user folder given
// relative to the user's home moved under `home`, and no per-user file, which the user's real
// home could hold and which would override all of it.
std::map<std::string, std::string> userEntries(const std::map<std::string, std::string>& base,
                                               const fs::path& home) {
    std::map<std::string, std::string> entries;
    for (const auto& [name, value] : base) {
        if (name.starts_with("GNUSTEP_USER_DIR") && !value.empty() && value.front() != '/') {
            entries[name] = (home / value).string();
        }
    }
    entries["GNUSTEP_USER_DEFAULTS_DIR"] = defaultsFolder(home).string();
    entries["GNUSTEP_USER_CONFIG_FILE"] = "";
    return entries;
}

// NAME=value lines; comments and blank lines skipped, surrounding quotes dropped.
std::map<std::string, std::string> parseConfiguration(const std::string& text) {
    std::map<std::string, std::string> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto start = line.find_first_not_of(" \t");
        const auto equals = line.find('=');
        if (start == std::string::npos || line[start] == '#' || equals == std::string::npos ||
            equals < start) {
            continue;
        }
        std::string name = line.substr(start, equals - start);
        name.erase(name.find_last_not_of(" \t") + 1);
        std::string value = line.substr(equals + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t\r") + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        entries[name] = value;
    }
    return entries;
}

std::string readText(const fs::path& path) {
    std::ifstream input(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
}

} // namespace

std::optional<GNUstepUserFolders::Environment>
GNUstepUserFolders::environmentForHome(const fs::path& home) {
    // The configuration this process was started with, so the new one differs only in the
    // user's folders.
    const char* current = std::getenv("GNUSTEP_CONFIG_FILE");
    std::string text = readText(current != nullptr ? current : systemConfigurationFile);
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    // GNUstep ends an unquoted value at a blank and takes no escapes in quotes.
    const std::string homeText = home.string();
    if (homeText.find_first_of("'\n") != std::string::npos) {
        return std::nullopt;
    }
    // The last assignment of a name wins.
    text += "# The user's folders under " + homeText + "\n";
    for (const auto& [name, value] : userEntries(parseConfiguration(text), home)) {
        text += name + "=" + (value.empty() ? value : "'" + value + "'") + "\n";
    }
    const fs::path file = configurationFile(home);
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error || platform::writeFileAtomically(file, text)) {
        return std::nullopt;
    }
    return Environment{{"GNUSTEP_CONFIG_FILE", file.string()}};
}

fs::path GNUstepUserFolders::userDefaultsFile(const fs::path& home,
                                              const std::string& processName) {
    return defaultsFolder(home) / (processName + ".plist");
}

void GNUstepUserFolders::moveThisProcessInto(const fs::path& home) {
    @autoreleasepool {
        NSMutableDictionary* configuration = GNUstepConfig(nil);
        std::map<std::string, std::string> base;
        for (NSString* name in configuration) {
            id value = [configuration objectForKey:name];
            if ([value isKindOfClass:[NSString class]]) {
                base[[name UTF8String]] = [value UTF8String];
            }
        }
        for (const auto& [name, value] : userEntries(base, home)) {
            [configuration setObject:[NSString stringWithUTF8String:value.c_str()]
                              forKey:[NSString stringWithUTF8String:name.c_str()]];
        }
        GNUstepConfig(configuration);
    }
}

fs::path GNUstepUserFolders::userDefaultsFileOfThisProcess() {
    @autoreleasepool {
        NSString* folder = GSDefaultsRootForUser(NSUserName());
        NSString* process = [[NSProcessInfo processInfo] processName];
        return fs::path([folder fileSystemRepresentation]) /
               (std::string([process UTF8String]) + ".plist");
    }
}

} // namespace halcyra::sim
