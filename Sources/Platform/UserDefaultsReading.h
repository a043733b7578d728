#pragma once

#include <string>
#include <string_view>

namespace halcyra::platform {

// How every UserDefaults backend reads a stored text or real number, so that the same stored
// value reads alike whichever platform's conversions lie beneath.

// The Boolean reading of a text: leading blanks, a sign and zeros skipped, then Y, T or 1-9
// (Foundation's rule for a string's Boolean value).
bool booleanReadingOfText(std::string_view text);

// A real number in decimal, with the 17 significant digits that read back as the same number.
std::string decimalTextOfReal(double value);

} // namespace halcyra::platform
