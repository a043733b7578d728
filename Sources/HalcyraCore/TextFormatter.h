#pragma once

#include "HalcyraCore/FormatArg.h"

#include <span>
#include <string>
#include <string_view>

namespace halcyra {

// Fills a printf-style format text with typed arguments, never trusting the format: it may come
// from a string table that does not match the call.
//
// Placeholders: %@ and %s (text), %d %i (signed), %u (unsigned), %f %F (real), %%; optional
// position "n$", flags "-+ 0#'" ("#" keeps a real's decimal point, "'" groups nothing), width,
// ".precision" and length modifiers (hh h l ll q j z t L).
// Without a length modifier integers are 32-bit, with one 64-bit.
//
// Mismatches print something defined instead:
// - a placeholder without an argument (index past the end, position 0) is copied as written;
// - text given to a numeric placeholder is copied as written;
// - any argument fits %@/%s and prints in its natural form;
// - a number given to another numeric kind is converted and clamped to the placeholder's range
//   (reals truncate toward zero, NaN becomes 0, negatives become 0 for %u);
// - unsupported conversions (%x, %n, "*" widths, a lone trailing %) are copied as written and
//   consume no argument.
// The language code only picks the decimal separator; digits stay ASCII.
class TextFormatter {
public:
    static std::string format(std::string_view format, std::span<const FormatArg> arguments,
                              const std::string& languageCode);
};

} // namespace halcyra
