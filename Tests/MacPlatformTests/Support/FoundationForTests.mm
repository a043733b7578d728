#include "MacPlatformTests/Support/FoundationForTests.h"

#import <Foundation/Foundation.h>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define HALCYRA_HAS_LSAN 1
#endif
#endif

namespace halcyra::testsupport {

namespace {

std::string& gnustepFolder() {
    static auto* folder = new std::string();
    return *folder;
}

void removeGNUstepFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(gnustepFolder(), ignored);
}

} // namespace

void prepareFoundationForTests() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "halcyra-gnustep-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            gnustepFolder() = pattern;
            // GNUstep finds the home folder in the user database, not in $HOME, so every
            // user path is set explicitly.
            ::setenv("GNUSTEP_USER_ROOT", pattern.c_str(), 1);
            ::setenv("GNUSTEP_USER_DIR", pattern.c_str(), 1);
            ::setenv("GNUSTEP_USER_DEFAULTS_DIR", (pattern + "/Defaults").c_str(), 1);
            ::setenv("GNUSTEP_USER_CONFIG_FILE", (pattern + "/GNUstep.conf").c_str(), 1);
            std::atexit(removeGNUstepFolder);
        }
#ifdef HALCYRA_HAS_LSAN
        __lsan_disable();
#endif
        @autoreleasepool {
            for (Class cls : {[NSObject class],
                              [NSNull class],
                              [NSString class],
                              [NSNumber class],
                              [NSUUID class],
                              [NSArray class],
                              [NSSet class],
                              [NSDictionary class],
                              [NSError class],
                              [NSNotificationCenter class],
                              [NSPort class]}) {
                (void)[cls description];
            }
            // The run loop host's port class, whose first port sets up its folder for good.
            [[NSPort port] invalidate];
            (void)[NSNull null];
            (void)[NSNotificationCenter defaultCenter];
            (void)[NSNumber numberWithBool:YES];
            (void)[NSNumber numberWithBool:NO];
        }
#ifdef HALCYRA_HAS_LSAN
        __lsan_enable();
#endif
    });
}

} // namespace halcyra::testsupport
