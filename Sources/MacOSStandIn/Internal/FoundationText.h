// Not an SDK header: texts between the stand-in's Foundation objects and the simulated world.
#pragma once

#include <string>

@class NSString; // declared, not imported: see AppKitWorld.h

namespace halcyra::standin {

// The UTF-8 bytes of a string; the empty text for nil.
std::string utf8Text(NSString* string);
// An autoreleased string of UTF-8 bytes; nil for bytes that are not UTF-8.
NSString* foundationString(const std::string& text);

} // namespace halcyra::standin
