#include "MacPlatform/MacPropertyListSerialization.h"

#import <Foundation/Foundation.h>

namespace halcyra::platform {

namespace {

// Booleans are the two shared instances on both runtimes; their type encodings differ (see
// README.md), so they are told apart by identity, never by encoding.
bool isBoolean(NSNumber* number) {
    return number == [NSNumber numberWithBool:YES] || number == [NSNumber numberWithBool:NO];
}

std::optional<PropertyListObject> objectOf(id value, int depth) {
    if (depth > MacPropertyListSerialization::maxDepth) {
        return std::nullopt;
    }
    if ([value isKindOfClass:[NSString class]]) {
        NSString* text = value;
        NSData* utf8 = [text dataUsingEncoding:NSUTF8StringEncoding];
        return std::string(static_cast<const char*>([utf8 bytes]), [utf8 length]);
    }
    if ([value isKindOfClass:[NSNumber class]]) {
        NSNumber* number = value;
        if (isBoolean(number)) {
            return PropertyListObject([number boolValue] == YES);
        }
        const char* type = [number objCType];
        const char code = type != nullptr ? type[0] : '\0';
        if (code == 'f' || code == 'd') {
            return PropertyListObject([number doubleValue]);
        }
        if (code == 'Q') {
            // Above the signed range only; kept as its bit pattern, as the library does.
            return PropertyListObject(static_cast<std::int64_t>([number unsignedLongLongValue]));
        }
        return PropertyListObject(static_cast<std::int64_t>([number longLongValue]));
    }
    if ([value isKindOfClass:[NSArray class]]) {
        PropertyListObject::Array array;
        for (id item in static_cast<NSArray*>(value)) {
            auto converted = objectOf(item, depth + 1);
            if (!converted) {
                return std::nullopt;
            }
            array.push_back(std::move(*converted));
        }
        return array;
    }
    if ([value isKindOfClass:[NSDictionary class]]) {
        NSDictionary* dictionary = value;
        PropertyListObject::Dictionary result;
        for (id key in dictionary) {
            if (![key isKindOfClass:[NSString class]]) {
                return std::nullopt;
            }
            auto name = objectOf(key, depth + 1);
            auto converted = objectOf([dictionary objectForKey:key], depth + 1);
            if (!name || !converted) {
                return std::nullopt;
            }
            result[*name->getIf<std::string>()] = std::move(*converted);
        }
        return result;
    }
    return PropertyListObject::Other{};
}

// An autoreleased Foundation object for `object`, or nil when it cannot be written.
id foundationObjectFor(const PropertyListObject& object) {
    return std::visit(
        [](const auto& value) -> id {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                if (value.find('\0') != std::string::npos) {
                    return nil;
                }
                // Nil for bytes that are not UTF-8.
                return [[[NSString alloc] initWithBytes:value.data()
                                                 length:value.size()
                                               encoding:NSUTF8StringEncoding] autorelease];
            } else if constexpr (std::is_same_v<T, bool>) {
                return [NSNumber numberWithBool:value ? YES : NO];
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return [NSNumber numberWithLongLong:value];
            } else if constexpr (std::is_same_v<T, double>) {
                return [NSNumber numberWithDouble:value];
            } else if constexpr (std::is_same_v<T, PropertyListObject::Array>) {
                NSMutableArray* array = [NSMutableArray arrayWithCapacity:value.size()];
                for (const auto& item : value) {
                    id converted = foundationObjectFor(item);
                    if (converted == nil) {
                        return nil;
                    }
                    [array addObject:converted];
                }
                return array;
            } else if constexpr (std::is_same_v<T, PropertyListObject::Dictionary>) {
                NSMutableDictionary* dictionary =
                    [NSMutableDictionary dictionaryWithCapacity:value.size()];
                for (const auto& [key, item] : value) {
                    id name = foundationObjectFor(PropertyListObject(key));
                    id converted = foundationObjectFor(item);
                    if (name == nil || converted == nil) {
                        return nil;
                    }
                    [dictionary setObject:converted forKey:name];
                }
                return dictionary;
            } else {
                return nil;
            }
        },
        object.value);
}

} // namespace

std::optional<PropertyListObject>
MacPropertyListSerialization::propertyListWithData(std::string_view data) const {
    @autoreleasepool {
        NSData* bytes = [NSData dataWithBytes:data.data() length:data.size()];
        NSError* error = nil;
        id root = [NSPropertyListSerialization propertyListWithData:bytes
                                                            options:NSPropertyListImmutable
                                                             format:nullptr
                                                              error:&error];
        if (root == nil) {
            return std::nullopt;
        }
        return objectOf(root, 0);
    }
}

std::optional<std::string>
MacPropertyListSerialization::dataWithPropertyList(const PropertyListObject& propertyList,
                                                   Format format) const {
    @autoreleasepool {
        id root = foundationObjectFor(propertyList);
        if (root == nil) {
            return std::nullopt;
        }
        NSError* error = nil;
        NSData* data = [NSPropertyListSerialization
            dataWithPropertyList:root
                          format:format == Format::xml ? NSPropertyListXMLFormat_v1_0
                                                       : NSPropertyListBinaryFormat_v1_0
                         options:0
                           error:&error];
        if (data == nil || [data length] == 0) {
            return std::nullopt;
        }
        return std::string(static_cast<const char*>([data bytes]), [data length]);
    }
}

} // namespace halcyra::platform
