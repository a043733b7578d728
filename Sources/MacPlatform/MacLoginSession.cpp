#include "MacPlatform/MacLoginSession.h"

#include "MacPlatform/CFStringText.h"

#include <CoreGraphics/CoreGraphics.h>
#include <cstdint>
#include <vector>

namespace halcyra::platform {

namespace {

// "CFString" -> "string": the type's name without the prefix, as the port's kinds are written.
std::string kindOf(CFTypeRef value) {
    const CFStringRef description = CFCopyTypeIDDescription(CFGetTypeID(value));
    if (description == nullptr) {
        return "unknown";
    }
    std::string kind = textOfCFString(description).value_or("unknown");
    CFRelease(description);
    if (kind.size() > 2 && kind.compare(0, 2, "CF") == 0) {
        kind.erase(0, 2);
    }
    if (!kind.empty() && kind[0] >= 'A' && kind[0] <= 'Z') {
        kind[0] = static_cast<char>(kind[0] - 'A' + 'a');
    }
    return kind;
}

DictionaryValue valueOf(CFTypeRef value) {
    // A Boolean and a number are both NSNumber objects on a Mac, and a Boolean reports the same
    // encoding as a char ("c"), so neither the class nor the encoding tells them apart; the
    // type identifier does, on every system (CFBoolean is a type of its own).
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFBooleanGetTypeID()) {
        return BooleanValue{CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0};
    }
    if (type == CFNumberGetTypeID()) {
        const auto number = static_cast<CFNumberRef>(value);
        if (!CFNumberIsFloatType(number)) {
            std::int64_t integer = 0;
            if (CFNumberGetValue(number, kCFNumberSInt64Type, &integer)) {
                return NumberValue{integer};
            }
            // An unsigned value beyond the signed range keeps its size as a double.
        }
        double real = 0;
        CFNumberGetValue(number, kCFNumberFloat64Type, &real);
        return NumberValue{real};
    }
    return OtherValue{kindOf(value)};
}

} // namespace

std::optional<Dictionary> MacLoginSession::copyCurrentDictionary() const {
    const CFDictionaryRef session = CGSessionCopyCurrentDictionary();
    if (session == nullptr) {
        return std::nullopt;
    }
    auto dictionary = readSessionDictionary(session);
    CFRelease(session);
    return dictionary;
}

std::optional<Dictionary> MacLoginSession::readSessionDictionary(const void* object) {
    if (object == nullptr || CFGetTypeID(object) != CFDictionaryGetTypeID()) {
        return std::nullopt;
    }
    const auto session = static_cast<CFDictionaryRef>(object);
    const CFIndex count = CFDictionaryGetCount(session);
    std::vector<const void*> keys(static_cast<std::size_t>(count));
    std::vector<const void*> values(static_cast<std::size_t>(count));
    CFDictionaryGetKeysAndValues(session, keys.data(), values.data());
    Dictionary dictionary;
    for (std::size_t index = 0; index < keys.size(); ++index) {
        auto key = textOfCFString(keys[index]);
        if (!key) {
            return std::nullopt;
        }
        dictionary.insert_or_assign(std::move(*key), valueOf(values[index]));
    }
    return dictionary;
}

} // namespace halcyra::platform
