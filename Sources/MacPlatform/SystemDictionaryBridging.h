#pragma once

// A dictionary the system hands out (a screen's device description, a session dictionary) as
// the port's Dictionary. Objective-C++ only.

#ifndef __OBJC__
#error "SystemDictionaryBridging.h is for Objective-C++ sources"
#endif

#include "Platform/DictionaryValue.h"

#import <Foundation/Foundation.h>
#include <optional>

namespace halcyra::platform {

// Nothing when `object` is not a dictionary whose keys are all texts. Booleans (the two
// Boolean singletons) and numbers keep their kind; an integer beyond the signed 64-bit range
// is kept as a double, so it stays out of range rather than wrapping. Anything else is an
// OtherValue naming its kind ("string", "data", "array", "dictionary", "date", "null",
// "value", or "object").
std::optional<Dictionary> dictionaryFromObject(id object);

} // namespace halcyra::platform
