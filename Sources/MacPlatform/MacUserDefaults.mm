#include "MacPlatform/MacUserDefaults.h"

#include "Platform/UserDefaultsReading.h"

#import <Foundation/Foundation.h>

namespace halcyra::platform {

namespace {

// Autoreleased; nil for bytes that are not UTF-8, which no key or text of Foundation can hold.
NSString* foundationText(const std::string& text) {
    return [[[NSString alloc] initWithBytes:text.data()
                                     length:text.size()
                                   encoding:NSUTF8StringEncoding] autorelease];
}

// By its UTF-8 bytes, not UTF8String, so a text holding a NUL character comes back whole.
std::string textOf(NSString* text) {
    NSData* utf8 = [text dataUsingEncoding:NSUTF8StringEncoding];
    return std::string(static_cast<const char*>([utf8 bytes]), [utf8 length]);
}

// The two shared instances on both runtimes; their type encodings differ (see README.md).
bool isBoolean(NSNumber* number) {
    return number == [NSNumber numberWithBool:YES] || number == [NSNumber numberWithBool:NO];
}

// A number by the encoding it reports, never an assumed one: reals through doubleValue,
// unsigned values above the signed range through unsignedLongLongValue, the rest signed.
enum class NumberKind { real, largeUnsigned, integer };

NumberKind kindOf(NSNumber* number) {
    const char* type = [number objCType];
    const char code = type != nullptr ? type[0] : '\0';
    if (code == 'f' || code == 'd') {
        return NumberKind::real;
    }
    return code == 'Q' ? NumberKind::largeUnsigned : NumberKind::integer;
}

id storedObject(const std::string& key) {
    NSString* name = foundationText(key);
    return name == nil ? nil : [[NSUserDefaults standardUserDefaults] objectForKey:name];
}

// GNUstep writes the file only on synchronize (or a timer of its run loop), and the agent's
// values are read from that file by others while it runs. On a Mac this only waits for the
// write the system has under way.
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
        id value = storedObject(key);
        if ([value isKindOfClass:[NSString class]]) {
            return booleanReadingOfText(textOf(value));
        }
        if (![value isKindOfClass:[NSNumber class]]) {
            return false;
        }
        NSNumber* number = value;
        if (isBoolean(number)) {
            return [number boolValue] == YES;
        }
        switch (kindOf(number)) {
        case NumberKind::real:
            return [number doubleValue] != 0;
        case NumberKind::largeUnsigned:
            return [number unsignedLongLongValue] != 0;
        case NumberKind::integer:
            break;
        }
        return [number longLongValue] != 0;
    }
}

std::optional<std::string> MacUserDefaults::stringForKey(const std::string& key) const {
    @autoreleasepool {
        id value = storedObject(key);
        if ([value isKindOfClass:[NSString class]]) {
            return textOf(value);
        }
        if (![value isKindOfClass:[NSNumber class]]) {
            return std::nullopt;
        }
        NSNumber* number = value;
        if (isBoolean(number)) {
            return [number boolValue] == YES ? "1" : "0";
        }
        switch (kindOf(number)) {
        case NumberKind::real:
            return decimalTextOfReal([number doubleValue]);
        case NumberKind::largeUnsigned:
            return std::to_string([number unsignedLongLongValue]);
        case NumberKind::integer:
            break;
        }
        return std::to_string([number longLongValue]);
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
