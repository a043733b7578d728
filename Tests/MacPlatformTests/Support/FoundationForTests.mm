#include "MacPlatformTests/Support/FoundationForTests.h"

#ifdef GNUSTEP
#include "MacOSStandIn/Foundation/GNUstepUserFolders.h"
#endif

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

#ifdef GNUSTEP
std::string& gnustepFolder() {
    static auto* folder = new std::string();
    return *folder;
}

void removeGNUstepFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(gnustepFolder(), ignored);
}
#endif

} // namespace

void prepareFoundationForTests() {
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef HALCYRA_HAS_LSAN
        __lsan_disable();
#endif
#ifdef GNUSTEP
        // GNUstep finds the home folder in the user database, not in $HOME, and reads no user
        // folder from the environment. A process started with a configuration of its own (a
        // test's child) keeps it.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "halcyra-gnustep-XXXXXX").string();
        if (std::getenv("GNUSTEP_CONFIG_FILE") == nullptr && ::mkdtemp(pattern.data()) != nullptr) {
            gnustepFolder() = pattern;
            sim::GNUstepUserFolders::moveThisProcessInto(pattern);
            std::atexit(removeGNUstepFolder);
        }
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
