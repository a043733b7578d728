#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The text services of the core, the one place that knows where Unicode data comes from.
//
// Transcoding between UTF-8 and UTF-16 is plain arithmetic and written once (UnicodeText.cpp).
// Composition, case mapping, the White_Space property, grapheme clusters and locale data come
// from the platform's own library: ICU off Apple (UnicodeTextICU.cpp), CoreFoundation on the Mac
// (UnicodeTextCoreFoundation.cpp), where no ICU is offered to applications. The build links
// exactly one of the two.
//
// Ill-formed UTF-8 reads as U+FFFD, one per maximal subpart (the Unicode practice: a byte that
// cannot start or continue the sequence begun so far ends it), and lone UTF-16 surrogates read as
// U+FFFD, unless a function says otherwise.

namespace halcyra {

inline constexpr char32_t replacementCharacter = 0xFFFD;

// ---- Transcoding ---------------------------------------------------------------------------

// The code point that starts at `index` of UTF-8 text, moving `index` past it; nullopt for an
// ill-formed sequence, which `index` then skips as one maximal subpart. `index` must be less
// than the text's size.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& index);

bool isWellFormedUtf8(std::string_view text);

// Append the UTF-8 or UTF-16 form of `c`; a surrogate or a value past U+10FFFF appends U+FFFD.
void appendUtf8(std::string& out, char32_t c);
void appendUtf16(std::u16string& out, char32_t c);

// Replaces every ill-formed sequence of `text` by U+FFFD; well-formed text is left as it is,
// without a copy.
void replaceIllFormedUtf8(std::string& text);

std::u16string utf16FromUtf8(std::string_view text);
std::string utf8FromUtf16(std::u16string_view text);

// ---- From the platform's Unicode library ----------------------------------------------------

// Unicode Normalization Form KC. Taken by value: text that is already normal comes back in its
// own buffer.
std::u16string compatibilityComposed(std::u16string text);

// The Unicode full lower-case mapping without regard to locale (the root locale's). Lone
// surrogates are kept.
std::u16string lowercasedUtf16(std::u16string text);

// The Unicode White_Space property.
bool isWhiteSpace(char32_t c);

// The first `count` user-perceived characters (extended grapheme clusters) of `text`, or all of
// it when it has fewer. Ill-formed UTF-8 is kept byte for byte.
std::string prefixOfGraphemeClusters(std::string_view text, std::size_t count);

// The decimal separator that goes with Latin digits in the language of a BCP 47 tag (never
// empty); "." when the tag or its data cannot be read.
std::string decimalSeparator(const std::string& languageTag);

// ---- Built on both --------------------------------------------------------------------------

// `lowercasedUtf16` over UTF-8.
std::string lowercasedUtf8(std::string_view text);

// `text` without White_Space characters at either end. Ill-formed UTF-8 counts as content, so it
// is never cut apart.
std::string trimmingWhiteSpace(std::string_view text);

} // namespace halcyra
