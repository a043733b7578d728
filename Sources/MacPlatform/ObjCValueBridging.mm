#include "MacPlatform/ObjCValueBridging.h"

#include "MacPlatform/CallbackBoundary.h"
#include "MacPlatform/ObjCExceptionBoundary.h"
#include "MacPlatform/ObjCObjectHandle.h"

#include <Block.h>
#include <cstring>
#include <memory>
#include <objc/runtime.h>

namespace halcyra::platform {

namespace {

ObjCValue::Number numberFromObject(NSNumber* number) {
    const char* type = [number objCType];
    const std::string encoding = type != nullptr ? type : "";
    switch (encoding.empty() ? '\0' : encoding[0]) {
    case 'C':
    case 'S':
    case 'I':
    case 'L':
    case 'Q':
    case 'B':
        return {encoding, std::uint64_t{[number unsignedLongLongValue]}};
    case 'f':
    case 'd':
        return {encoding, [number doubleValue]};
    default:
        return {encoding, std::int64_t{[number longLongValue]}};
    }
}

NSNumber* objectFromNumber(const ObjCValue::Number& number) {
    const char code = number.objCType.empty() ? 'q' : number.objCType[0];
    switch (code) {
    case 'c':
    case 'C':
    case 'B':
        if (number.unsignedLongLongValue() <= 1) {
            return [NSNumber numberWithBool:number.boolValue() ? YES : NO];
        }
        return [NSNumber numberWithLongLong:number.longLongValue()];
    case 'S':
    case 'I':
    case 'L':
    case 'Q':
        return [NSNumber numberWithUnsignedLongLong:number.unsignedLongLongValue()];
    case 'f':
    case 'd':
        return [NSNumber numberWithDouble:number.doubleValue()];
    default:
        return [NSNumber numberWithLongLong:number.longLongValue()];
    }
}

id elementObject(const ObjCValue& value) {
    id object = objectFromValue(value);
    return object != nil ? object : [NSNull null];
}

} // namespace

bool isObjectOfKind(id object, Class cls) {
    if (!class_respondsToSelector(object_getClass(object), @selector(isKindOfClass:))) {
        return false;
    }
    return [object isKindOfClass:cls];
}

ObjCValue valueFromObject(id object) {
    if (object == nil) {
        return {};
    }
    if (isObjectOfKind(object, [NSNull class])) {
        return ObjCValue::Null{};
    }
    if (isObjectOfKind(object, [NSString class])) {
        const char* utf8 = [static_cast<NSString*>(object) UTF8String];
        return ObjCValue::Text{utf8 != nullptr ? utf8 : ""};
    }
    if (isObjectOfKind(object, [NSNumber class])) {
        return numberFromObject(static_cast<NSNumber*>(object));
    }
    if (isObjectOfKind(object, [NSUUID class])) {
        ObjCValue::UUID uuid;
        [static_cast<NSUUID*>(object) getUUIDBytes:uuid.bytes.data()];
        return uuid;
    }
    if (isObjectOfKind(object, [NSArray class])) {
        ObjCValue::Array array;
        for (id element in static_cast<NSArray*>(object)) {
            array.elements.push_back(valueFromObject(element));
        }
        return array;
    }
    if (isObjectOfKind(object, [NSSet class])) {
        ObjCValue::Set set;
        for (id element in static_cast<NSSet*>(object)) {
            set.elements.push_back(valueFromObject(element));
        }
        return set;
    }
    if (isObjectOfKind(object, [NSDictionary class])) {
        ObjCValue::Dictionary dictionary;
        NSDictionary* entries = static_cast<NSDictionary*>(object);
        for (id key in entries) {
            dictionary.entries.emplace_back(valueFromObject(key),
                                            valueFromObject([entries objectForKey:key]));
        }
        return dictionary;
    }
    if (isObjectOfKind(object, [NSError class])) {
        const char* text = [[static_cast<NSError*>(object) localizedDescription] UTF8String];
        return ObjCValue::Error{text != nullptr ? text : ""};
    }
    return ObjCValue::Object{ObjCObjectHandle::wrap(object)};
}

id objectFromValue(const ObjCValue& value) {
    return std::visit(
        [](const auto& kind) -> id {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, ObjCNil>) {
                return nil;
            } else if constexpr (std::is_same_v<Kind, ObjCValue::Null>) {
                return [NSNull null];
            } else if constexpr (std::is_same_v<Kind, ObjCValue::Text>) {
                return [NSString stringWithUTF8String:kind.value.c_str()];
            } else if constexpr (std::is_same_v<Kind, ObjCValue::Number>) {
                return objectFromNumber(kind);
            } else if constexpr (std::is_same_v<Kind, ObjCValue::UUID>) {
                return [[[NSUUID alloc]
                    initWithUUIDBytes:const_cast<std::uint8_t*>(kind.bytes.data())] autorelease];
            } else if constexpr (std::is_same_v<Kind, ObjCValue::Array>) {
                NSMutableArray* array = [NSMutableArray arrayWithCapacity:kind.elements.size()];
                for (const auto& element : kind.elements) {
                    [array addObject:elementObject(element)];
                }
                return array;
            } else if constexpr (std::is_same_v<Kind, ObjCValue::Set>) {
                NSMutableSet* set = [NSMutableSet setWithCapacity:kind.elements.size()];
                for (const auto& element : kind.elements) {
                    [set addObject:elementObject(element)];
                }
                return set;
            } else if constexpr (std::is_same_v<Kind, ObjCValue::Dictionary>) {
                NSMutableDictionary* dictionary = [NSMutableDictionary dictionary];
                for (const auto& [key, entry] : kind.entries) {
                    [dictionary setObject:elementObject(entry) forKey:elementObject(key)];
                }
                return dictionary;
            } else if constexpr (std::is_same_v<Kind, ObjCValue::Error>) {
                NSString* text = [NSString stringWithUTF8String:kind.localizedDescription.c_str()];
                NSDictionary* info = [NSDictionary dictionaryWithObject:text
                                                                 forKey:NSLocalizedDescriptionKey];
                return [NSError errorWithDomain:@"com.quorvel.Halcyra" code:1 userInfo:info];
            } else {
                return static_cast<id>(ObjCObjectHandle::unwrap(kind.ref));
            }
        },
        value.kind);
}

id copiedBlockFromCallback(ObjCBlock callback) {
    // Shared, so every copy of the block calls the one callback.
    auto shared = std::make_shared<const ObjCBlock>(std::move(callback));
    void (^block)(id) = ^(id argument) {
      // The framework may call back on a thread of its own, which has no pool yet, and nothing
      // may unwind into it.
      @autoreleasepool {
          runContained([&] {
              if (*shared) {
                  (*shared)(valueFromObject(argument));
              }
          });
      }
    };
    return (id)Block_copy(block);
}

ObjCBlock callbackFromBlock(id block) {
    if (block == nil) {
        return {};
    }
    using Signature = void (^)(id);
    auto copied = std::shared_ptr<void>(_Block_copy((const void*)block),
                                        [](void* held) { _Block_release(held); });
    return [copied](const ObjCValue& argument) {
        @autoreleasepool {
            // A block that raises has done what it does; the exception stops here.
            runCatchingObjCException([&] { ((Signature)copied.get())(objectFromValue(argument)); });
        }
    };
}

} // namespace halcyra::platform
