/*
 * Converts text between std::string and CoreFoundation strings as UTF-8, checking an object's type
 * before reading it as a string.
 */
#include "MacPlatform/CFStringText.h"

#include <vector>

namespace halcyra::platform {

CFStringRef createCFString(const std::string& text) {
    return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

std::optional<std::string> textOfCFString(CFTypeRef object) {
    if (object == nullptr || CFGetTypeID(object) != CFStringGetTypeID()) {
        return std::nullopt;
    }
    const auto string = static_cast<CFStringRef>(object);
    const CFIndex capacity =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8);
    if (capacity < 0) {
        return std::nullopt;
    }
    // The bound from CoreFoundation leaves out the terminating NUL that CFStringGetCString also
    // writes, hence one byte more: an empty string has a bound of 0 and still needs a buffer of 1.
    std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1);
    if (!CFStringGetCString(string, buffer.data(), static_cast<CFIndex>(buffer.size()),
                            kCFStringEncodingUTF8)) {
        return std::nullopt;
    }
    return std::string(buffer.data());
}

} // namespace halcyra::platform
