#include "MacPlatform/MacPreferredLanguages.h"

#import <Foundation/Foundation.h>

namespace halcyra::platform {

std::vector<std::string> MacPreferredLanguages::preferredLanguages() const {
    @autoreleasepool {
        std::vector<std::string> languages;
        for (id language in [NSLocale preferredLanguages]) {
            if ([language isKindOfClass:[NSString class]]) {
                const char* utf8 = [static_cast<NSString*>(language) UTF8String];
                if (utf8 != nullptr) {
                    languages.emplace_back(utf8);
                }
            }
        }
        return languages;
    }
}

} // namespace halcyra::platform
