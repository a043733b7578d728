#pragma once

#include "Platform/LoginSession.h"

namespace halcyra::platform {

// The login-session port over CoreGraphics' session dictionary
// (CGSessionCopyCurrentDictionary), copied afresh at every call, read as every system
// dictionary is (SystemDictionaryBridging.h) and released after reading. Thread-safe.
class MacLoginSession final : public LoginSession {
public:
    std::optional<Dictionary> copyCurrentDictionary() const override;
};

} // namespace halcyra::platform
