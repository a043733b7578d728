#include "MacPlatform/SystemDictionaryBridging.h"

#include "MacPlatform/ObjCValueBridging.h"

#import <Foundation/Foundation.h>
#include <cstdint>
#include <limits>
#include <utility>

namespace halcyra::platform {

namespace {

NumberValue numberValue(NSNumber* number) {
    const char* type = [number objCType];
    switch (type != nullptr ? type[0] : '\0') {
    case 'f':
    case 'd':
        return {[number doubleValue]};
    case 'C':
    case 'S':
    case 'I':
    case 'L':
    case 'Q': {
        const unsigned long long value = [number unsignedLongLongValue];
        if (value > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
            return {static_cast<double>(value)};
        }
        return {static_cast<std::int64_t>(value)};
    }
    default:
        return {std::int64_t{[number longLongValue]}};
    }
}

DictionaryValue entryValue(id object) {
    if (isObjectOfKind(object, [NSNumber class])) {
        // A Boolean is told apart by identity, not by its encoding, which differs between
        // runtimes and is shared with char-sized numbers.
        if (object == [NSNumber numberWithBool:YES] || object == [NSNumber numberWithBool:NO]) {
            return BooleanValue{[static_cast<NSNumber*>(object) boolValue] == YES};
        }
        return numberValue(static_cast<NSNumber*>(object));
    }
    // Most specific first: NSNumber is an NSValue, a mutable string a string.
    const std::pair<Class, const char*> kinds[] = {
        {[NSString class], "string"},         {[NSData class], "data"}, {[NSArray class], "array"},
        {[NSDictionary class], "dictionary"}, {[NSDate class], "date"}, {[NSNull class], "null"},
        {[NSValue class], "value"},
    };
    for (const auto& [cls, kind] : kinds) {
        if (isObjectOfKind(object, cls)) {
            return OtherValue{kind};
        }
    }
    return OtherValue{"object"};
}

} // namespace

std::optional<Dictionary> dictionaryFromObject(const void* pointer) {
    // Callers may be plain C++ on a thread without a pool of its own.
    @autoreleasepool {
        id object = static_cast<id>(const_cast<void*>(pointer));
        if (object == nil || !isObjectOfKind(object, [NSDictionary class])) {
            return std::nullopt;
        }
        NSDictionary* entries = static_cast<NSDictionary*>(object);
        Dictionary dictionary;
        for (id key in entries) {
            if (!isObjectOfKind(key, [NSString class])) {
                return std::nullopt;
            }
            const char* text = [static_cast<NSString*>(key) UTF8String];
            dictionary.insert_or_assign(text != nullptr ? text : "",
                                        entryValue([entries objectForKey:key]));
        }
        return dictionary;
    }
}

} // namespace halcyra::platform
