#include "MacOSStandIn/Foundation/GNUstepUserFolders.h"

#import <Foundation/Foundation.h>
#include <map>

namespace halcyra::sim {

namespace {

namespace fs = std::filesystem;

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

} // namespace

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
