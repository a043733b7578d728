#include "MacOSStandIn/Internal/FoundationText.h"

#import <Foundation/Foundation.h>

namespace halcyra::standin {

std::string utf8Text(NSString* string) {
    const char* utf8 = string != nil ? [string UTF8String] : nullptr;
    return utf8 != nullptr ? std::string(utf8) : std::string();
}

NSString* foundationString(const std::string& text) {
    return [[[NSString alloc] initWithBytes:text.data()
                                     length:text.size()
                                   encoding:NSUTF8StringEncoding] autorelease];
}

} // namespace halcyra::standin
