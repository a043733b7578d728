// CoreFoundation's bridged objects are Foundation's here, as on a Mac (toll-free bridging).

#include <CoreFoundation/CoreFoundation.h>
#import <Foundation/Foundation.h>
#include <cstdlib>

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
