#include "MacPlatform/AppKitText.h"

namespace halcyra::platform {

NSString* appKitString(const std::string& text) {
    NSString* string = [[[NSString alloc] initWithBytes:text.data()
                                                 length:text.size()
                                               encoding:NSUTF8StringEncoding] autorelease];
    return string != nil ? string : @"";
}

std::string utf8Text(NSString* string) {
    const char* utf8 = string != nil ? [string UTF8String] : nullptr;
    return utf8 != nullptr ? std::string(utf8) : std::string();
}

} // namespace halcyra::platform
