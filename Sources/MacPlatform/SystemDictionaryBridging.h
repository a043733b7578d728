#pragma once

#include "Platform/DictionaryValue.h"

#include <optional>

namespace halcyra::platform {

// A dictionary the system hands out (a screen's device description, a session dictionary) as
// the port's Dictionary. `object` is an NSDictionary, or the CFDictionaryRef bridged to one.
//
// Nothing when `object` is null or not a dictionary whose keys are all texts. Booleans (the two
// Boolean singletons) and numbers keep their kind; an integer beyond the signed 64-bit range
// is kept as a double, so it stays out of range rather than wrapping. Anything else is an
// OtherValue naming its kind ("string", "data", "array", "dictionary", "date", "null",
// "value", or "object").
std::optional<Dictionary> dictionaryFromObject(const void* object);

} // namespace halcyra::platform
