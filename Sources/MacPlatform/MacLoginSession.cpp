/*
 * Turns the system's current session dictionary into the port's Dictionary, or gives nothing when
 * the system returns none.
 */
#include "MacPlatform/MacLoginSession.h"

#include "MacPlatform/SystemDictionaryBridging.h"

#include <CoreGraphics/CoreGraphics.h>

namespace halcyra::platform {

std::optional<Dictionary> MacLoginSession::copyCurrentDictionary() const {
    const CFDictionaryRef session = CGSessionCopyCurrentDictionary();
    if (session == nullptr) {
        return std::nullopt;
    }
    auto dictionary = dictionaryFromObject(session);
    // The Copy call made us the owner.
    CFRelease(session);
    return dictionary;
}

} // namespace halcyra::platform
