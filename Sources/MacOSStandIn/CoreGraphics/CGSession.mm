// The session dictionary is the simulated Mac's login session, rebuilt as Foundation objects at
// each call, as a Mac hands out a fresh copy.

#include "SimulatedMac/SimulatedWorld.h"

#include <CoreGraphics/CGSession.h>
#import <Foundation/Foundation.h>
#include <string>
#include <type_traits>
#include <variant>

namespace {

namespace platform = halcyra::platform;

// An object of the kind an entry names. Kinds this does not know become a plain object.
id otherObject(const std::string& kind) {
    if (kind == "string") {
        return @"";
    }
    if (kind == "data") {
        return [NSData data];
    }
    if (kind == "array") {
        return [NSArray array];
    }
    if (kind == "dictionary") {
        return [NSDictionary dictionary];
    }
    if (kind == "date") {
        return [NSDate date];
    }
    if (kind == "null") {
        return [NSNull null];
    }
    return [[[NSObject alloc] init] autorelease];
}

id objectFor(const platform::DictionaryValue& value) {
    return std::visit(
        [](const auto& entry) -> id {
            using Entry = std::decay_t<decltype(entry)>;
            if constexpr (std::is_same_v<Entry, platform::BooleanValue>) {
                return [NSNumber numberWithBool:entry.value ? YES : NO];
            } else if constexpr (std::is_same_v<Entry, platform::NumberValue>) {
                if (const auto* integer = std::get_if<std::int64_t>(&entry.value)) {
                    return [NSNumber numberWithLongLong:*integer];
                }
                return [NSNumber numberWithDouble:std::get<double>(entry.value)];
            } else {
                return otherObject(entry.kind);
            }
        },
        value);
}

} // namespace

extern "C" {

CFDictionaryRef CGSessionCopyCurrentDictionary(void) {
    const auto session =
        halcyra::sim::SimulatedWorld::current().loginSession().copyCurrentDictionary();
    if (!session) {
        return nullptr;
    }
    @autoreleasepool {
        NSMutableDictionary* dictionary = [[NSMutableDictionary alloc] init];
        for (const auto& [key, value] : *session) {
            [dictionary setObject:objectFor(value)
                           forKey:[NSString stringWithUTF8String:key.c_str()]];
        }
        // Owned by the caller (the Copy rule), who releases it.
        return reinterpret_cast<CFDictionaryRef>(dictionary);
    }
}

} // extern "C"
