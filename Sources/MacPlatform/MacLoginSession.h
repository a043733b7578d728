#pragma once

#include "Platform/LoginSession.h"

namespace halcyra::platform {

// The login-session port over CoreGraphics' session dictionary
// (CGSessionCopyCurrentDictionary), copied afresh at every call and released after reading.
// Thread-safe.
class MacLoginSession final : public LoginSession {
public:
    std::optional<Dictionary> copyCurrentDictionary() const override;

    // Reads what the system handed back (a CFTypeRef, which stays the caller's): nothing unless
    // it is a dictionary keyed by text. Booleans, integers and floating-point numbers keep their
    // kind; any other value is recorded by its kind only.
    static std::optional<Dictionary> readSessionDictionary(const void* object);
};

} // namespace halcyra::platform
