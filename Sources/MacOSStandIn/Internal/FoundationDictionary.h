// Not an SDK header: the stand-in's own glue.
#pragma once

#include "Platform/DictionaryValue.h"

@class NSDictionary; // declared, not imported, as in FoundationText.h

namespace halcyra::standin {

// A dictionary of the world (a session, a screen's device description) as the system stores it:
// Booleans and numbers as NSNumber, an entry of another kind as an empty object of that kind
// ("string", "data", "array", "dictionary", "date", "null"; a plain object for any other), so
// readers see what they would see on a Mac. Autoreleased.
NSDictionary* foundationDictionary(const platform::Dictionary& entries);

} // namespace halcyra::standin
