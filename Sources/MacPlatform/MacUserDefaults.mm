#include "MacPlatform/MacUserDefaults.h"

#include "MacPlatform/ObjCValueBridging.h"
#include "Platform/UserDefaultsReading.h"

#import <Foundation/Foundation.h>
#include <type_traits>
#include <variant>

namespace halcyra::platform {

namespace {

// Autoreleased; nil for bytes that are not UTF-8, which no key or text of Foundation can hold.
NSString* foundationText(const std::string& text) {
    return [[[NSString alloc] initWithBytes:text.data()
                                     length:text.size()
                                   encoding:NSUTF8StringEncoding] autorelease];
}

id storedObject(const std::string& key) {
    NSString* name = foundationText(key);
    return name == nil ? nil : [[NSUserDefaults standardUserDefaults] objectForKey:name];
}

// GNUstep writes the file only on synchronize, and others read the agent's values from that
// file while it runs. On a Mac this only waits for the write the system has under way.
void persist(NSUserDefaults* defaults) {
    [defaults synchronize];
}

} // namespace

bool MacUserDefaults::hasObjectForKey(const std::string& key) const {
    @autoreleasepool {
        return storedObject(key) != nil;
    }
}

bool MacUserDefaults::boolForKey(const std::string& key) const {
    @autoreleasepool {
        const ObjCValue value = valueFromObject(storedObject(key));
        if (const auto* text = value.as<ObjCValue::Text>()) {
            return booleanReadingOfText(text->value);
        }
        if (const auto* number = value.as<ObjCValue::Number>()) {
            // Read by the encoding the number reports; a Boolean is an integer 0 or 1.
            return std::visit([](auto stored) { return stored != 0; }, number->value);
        }
        return false;
    }
}

std::optional<std::string> MacUserDefaults::stringForKey(const std::string& key) const {
    @autoreleasepool {
        const ObjCValue value = valueFromObject(storedObject(key));
        if (const auto* text = value.as<ObjCValue::Text>()) {
            return text->value;
        }
        if (const auto* number = value.as<ObjCValue::Number>()) {
            return std::visit(
                [](auto stored) {
                    if constexpr (std::is_same_v<decltype(stored), double>) {
                        return decimalTextOfReal(stored);
                    } else {
                        return std::to_string(stored);
                    }
                },
                number->value);
        }
        return std::nullopt;
    }
}

void MacUserDefaults::setBool(bool value, const std::string& key) {
    @autoreleasepool {
        NSString* name = foundationText(key);
        if (name == nil) {
            return;
        }
        NSUserDefaults* defaults = [NSUserDefaults standardUserDefaults];
        [defaults setBool:value ? YES : NO forKey:name];
        persist(defaults);
    }
}

void MacUserDefaults::setString(const std::string& value, const std::string& key) {
    @autoreleasepool {
        NSString* name = foundationText(key);
        NSString* text = foundationText(value);
        // Bytes that are not UTF-8 make no string; nothing is stored rather than a nil object.
        if (name == nil || text == nil) {
            return;
        }
        NSUserDefaults* defaults = [NSUserDefaults standardUserDefaults];
        [defaults setObject:text forKey:name];
        persist(defaults);
    }
}

void MacUserDefaults::removeObjectForKey(const std::string& key) {
    @autoreleasepool {
        NSString* name = foundationText(key);
        if (name == nil) {
            return;
        }
        NSUserDefaults* defaults = [NSUserDefaults standardUserDefaults];
        [defaults removeObjectForKey:name];
        persist(defaults);
    }
}

} // namespace halcyra::platform
