#pragma once

#include "Platform/DictionaryValue.h"

#include <optional>

namespace halcyra::platform {

// The current login session's dictionary.
class LoginSession {
public:
    // Keys the system puts in the dictionary.
    static constexpr const char* screenIsLockedKey = "CGSSessionScreenIsLocked";
    static constexpr const char* onConsoleKey = "kCGSSessionOnConsoleKey";

    virtual ~LoginSession() = default;

    // A copy of the current session's dictionary, or nothing when the system has none (or hands
    // back something that is not a dictionary keyed by text).
    virtual std::optional<Dictionary> copyCurrentDictionary() const = 0;
};

} // namespace halcyra::platform
