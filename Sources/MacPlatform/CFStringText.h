#pragma once

// Text to and from CoreFoundation strings, as UTF-8, for the ports over C interfaces.

#include <CoreFoundation/CoreFoundation.h>
#include <optional>
#include <string>

namespace halcyra::platform {

// A new string (to be released with CFRelease), or null when `text` is not valid UTF-8.
CFStringRef createCFString(const std::string& text);
// The string's text; nothing for null, for an object that is not a string, or for text that
// has no UTF-8 form (a lone surrogate).
std::optional<std::string> textOfCFString(CFTypeRef string);

} // namespace halcyra::platform
