#include "MacOSStandIn/Internal/FoundationDictionary.h"

#import <Foundation/Foundation.h>
#include <string>
#include <type_traits>
#include <variant>

namespace halcyra::standin {

namespace {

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

NSDictionary* foundationDictionary(const platform::Dictionary& entries) {
    NSMutableDictionary* dictionary = [NSMutableDictionary dictionaryWithCapacity:entries.size()];
    for (const auto& [key, value] : entries) {
        [dictionary setObject:objectFor(value) forKey:[NSString stringWithUTF8String:key.c_str()]];
    }
    return dictionary;
}

} // namespace halcyra::standin
