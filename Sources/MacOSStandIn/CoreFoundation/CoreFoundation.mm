// CoreFoundation's bridged objects are Foundation's here, as on a Mac (toll-free bridging).

#include <CoreFoundation/CoreFoundation.h>
#import <Foundation/Foundation.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

id object(CFTypeRef cf) {
    return static_cast<id>(const_cast<void*>(cf));
}

} // namespace

extern "C" {

const CFAllocatorRef kCFAllocatorDefault = nullptr;

CFTypeRef CFRetain(CFTypeRef cf) {
    // On a Mac a null argument is a crash; here it is refused as loudly.
    if (cf == nullptr) {
        abort();
    }
    return [object(cf) retain];
}

void CFRelease(CFTypeRef cf) {
    if (cf == nullptr) {
        abort();
    }
    [object(cf) release];
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
    if (cStr == nullptr || encoding != kCFStringEncodingUTF8) {
        return nullptr;
    }
    return reinterpret_cast<CFStringRef>([[NSString alloc] initWithUTF8String:cStr]);
}

const UInt8* CFDataGetBytePtr(CFDataRef theData) {
    return static_cast<const UInt8*>([static_cast<NSData*>(object(theData)) bytes]);
}

CFIndex CFDataGetLength(CFDataRef theData) {
    return static_cast<CFIndex>([static_cast<NSData*>(object(theData)) length]);
}

} // extern "C"

// --- Texts and power assertion names: the string type, reading strings, constant strings.

namespace {

// The types the stand-in tells apart: strings, and everything else, which a Mac would know by a
// type of its own.
enum : CFTypeID {
    otherTypeID = 0,
    stringTypeID,
};

} // namespace

extern "C" {

CFTypeID CFGetTypeID(CFTypeRef cf) {
    if (cf == nullptr) {
        abort();
    }
    return [object(cf) isKindOfClass:[NSString class]] ? stringTypeID : otherTypeID;
}

CFTypeID CFStringGetTypeID(void) {
    return stringTypeID;
}

CFIndex CFStringGetLength(CFStringRef theString) {
    return static_cast<CFIndex>([static_cast<NSString*>(object(theString)) length]);
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    // Up to three bytes for each UTF-16 unit (a pair of them makes four).
    return encoding == kCFStringEncodingUTF8 ? length * 3 : -1;
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
    if (encoding != kCFStringEncodingUTF8 || buffer == nullptr || bufferSize <= 0) {
        return 0;
    }
    @autoreleasepool {
        const char* utf8 = [static_cast<NSString*>(object(theString)) UTF8String];
        if (utf8 == nullptr) {
            return 0;
        }
        const std::size_t length = std::strlen(utf8);
        if (length + 1 > static_cast<std::size_t>(bufferSize)) {
            return 0;
        }
        std::memcpy(buffer, utf8, length + 1);
        return 1;
    }
}

CFStringRef __CFStringMakeConstantString(const char* cStr) {
    // One string per text for the life of the process, as the compiler's constants are.
    static std::mutex mutex;
    static auto* strings = new std::map<std::string, NSString*>();
    std::lock_guard lock(mutex);
    auto found = strings->find(cStr);
    if (found == strings->end()) {
        found = strings->emplace(cStr, [[NSString alloc] initWithUTF8String:cStr]).first;
    }
    return reinterpret_cast<CFStringRef>(found->second);
}

} // extern "C"
