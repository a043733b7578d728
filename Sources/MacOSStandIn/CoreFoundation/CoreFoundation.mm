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

// --- Session dictionaries, power assertion names: values by their type, constant strings.

namespace {

// The types the stand-in tells apart; anything else is of type 0, which a Mac would know by a
// name of its own.
enum : CFTypeID {
    otherTypeID = 0,
    stringTypeID,
    dictionaryTypeID,
    booleanTypeID,
    numberTypeID,
    arrayTypeID,
    dataTypeID,
    dateTypeID,
    nullTypeID,
};

bool isKind(id object, Class cls) {
    return [object isKindOfClass:cls];
}

bool reportsEncoding(NSNumber* number, const char* encoding) {
    const char* type = [number objCType];
    return type != nullptr && std::strcmp(type, encoding) == 0;
}

bool isFloatNumber(NSNumber* number) {
    return reportsEncoding(number, @encode(float)) || reportsEncoding(number, @encode(double));
}

} // namespace

extern "C" {

CFTypeID CFGetTypeID(CFTypeRef cf) {
    if (cf == nullptr) {
        abort();
    }
    id value = object(cf);
    if (isKind(value, [NSNumber class])) {
        // A Boolean and a number are both NSNumber objects. GNUstep makes a Boolean report the
        // encoding of BOOL and stores every other small value as an int, so here the encoding
        // tells them apart (on a Mac it does not: a Boolean and a char both report "c").
        return reportsEncoding(static_cast<NSNumber*>(value), @encode(BOOL)) ? booleanTypeID
                                                                             : numberTypeID;
    }
    if (isKind(value, [NSString class])) {
        return stringTypeID;
    }
    if (isKind(value, [NSDictionary class])) {
        return dictionaryTypeID;
    }
    if (isKind(value, [NSArray class])) {
        return arrayTypeID;
    }
    if (isKind(value, [NSData class])) {
        return dataTypeID;
    }
    if (isKind(value, [NSDate class])) {
        return dateTypeID;
    }
    if (isKind(value, [NSNull class])) {
        return nullTypeID;
    }
    return otherTypeID;
}

CFStringRef CFCopyTypeIDDescription(CFTypeID type_id) {
    static const std::map<CFTypeID, const char*> names = {
        {otherTypeID, "CFType"},
        {stringTypeID, "CFString"},
        {dictionaryTypeID, "CFDictionary"},
        {booleanTypeID, "CFBoolean"},
        {numberTypeID, "CFNumber"},
        {arrayTypeID, "CFArray"},
        {dataTypeID, "CFData"},
        {dateTypeID, "CFDate"},
        {nullTypeID, "CFNull"},
    };
    const auto found = names.find(type_id);
    if (found == names.end()) {
        return nullptr;
    }
    return reinterpret_cast<CFStringRef>([[NSString alloc] initWithUTF8String:found->second]);
}

CFTypeID CFStringGetTypeID(void) {
    return stringTypeID;
}

CFTypeID CFDictionaryGetTypeID(void) {
    return dictionaryTypeID;
}

CFTypeID CFBooleanGetTypeID(void) {
    return booleanTypeID;
}

CFTypeID CFNumberGetTypeID(void) {
    return numberTypeID;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
    return static_cast<CFIndex>([static_cast<NSDictionary*>(object(theDict)) count]);
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values) {
    NSDictionary* dictionary = static_cast<NSDictionary*>(object(theDict));
    @autoreleasepool {
        CFIndex index = 0;
        // The dictionary holds what it hands out (the Get rule), so nothing is retained here.
        for (id key in dictionary) {
            if (keys != nullptr) {
                keys[index] = key;
            }
            if (values != nullptr) {
                values[index] = [dictionary objectForKey:key];
            }
            ++index;
        }
    }
}

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    return [static_cast<NSNumber*>(object(boolean)) boolValue] ? 1 : 0;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
    return isFloatNumber(static_cast<NSNumber*>(object(number))) ? 1 : 0;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    NSNumber* value = static_cast<NSNumber*>(object(number));
    const bool unsignedAboveSigned = reportsEncoding(value, @encode(unsigned long long)) &&
                                     [value unsignedLongLongValue] > INT64_MAX;
    if (theType == kCFNumberSInt64Type) {
        if (isFloatNumber(value)) {
            const double real = [value doubleValue];
            // Saturated rather than cast: a cast of an out-of-range double is undefined.
            const std::int64_t nearest = std::isnan(real) ? 0
                                         : real >= 0x1p63 ? INT64_MAX
                                         : real < -0x1p63 ? INT64_MIN
                                                          : static_cast<std::int64_t>(real);
            *static_cast<std::int64_t*>(valuePtr) = nearest;
            return static_cast<double>(nearest) == real ? 1 : 0;
        }
        *static_cast<std::int64_t*>(valuePtr) =
            unsignedAboveSigned ? INT64_MAX : [value longLongValue];
        return unsignedAboveSigned ? 0 : 1;
    }
    if (theType == kCFNumberFloat64Type) {
        if (isFloatNumber(value)) {
            *static_cast<double*>(valuePtr) = [value doubleValue];
            return 1;
        }
        const double real = unsignedAboveSigned ? static_cast<double>([value unsignedLongLongValue])
                                                : static_cast<double>([value longLongValue]);
        *static_cast<double*>(valuePtr) = real;
        return 1;
    }
    // The backend reads no other type.
    return 0;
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
