// The text services, with the cases each platform's library must agree on.
#include "HalcyraCore/UnicodeText.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halcyra {
namespace {

// Turns each unit into four hex digits and a space, so U+00E9 reads as "00E9 ". Different texts
// give different output, so comparing the printed forms is as strict as comparing the units, and a
// failure shows code values where glyphs might look alike.
std::string printable(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text) {
        // Four digits, a space and the terminator need six bytes.
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(unit));
        out += buffer;
    }
    return out;
}

// One table checks three functions against each other: the well-formedness test, the round trip
// through UTF-16 and the in-place repair. A maximal subpart is the longest start of a sequence
// that could still have become valid. E2 80 before x is such a start and gives one replacement,
// whereas in E0 80 80 the second byte cannot follow E0, so each of the three bytes is replaced
// separately.
TEST(UnicodeTextTranscoding, IllFormedUtf8ReadsAsOneReplacementPerMaximalSubpart) {
    struct Case {
        const char* what;
        std::string input;
        std::string expected;
    };
    const std::string fffd = "\uFFFD";
    // F4 may be followed by 80 to 8F at most, so F4 90 80 80 falls apart into four replacements.
    // The boundary case gives a length of 2 for its first piece, because that piece begins with
    // NUL.
    const std::vector<Case> cases = {
        {"lone continuation bytes", "\x80\xBF", fffd + fffd},
        {"bytes that never start a sequence", "\xC0\xC1\xF5\xFF", fffd + fffd + fffd + fffd},
        {"overlong two bytes", "\xC0\x80", fffd + fffd},
        {"overlong three bytes", "\xE0\x80\x80", fffd + fffd + fffd},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", fffd + fffd + fffd + fffd},
        {"encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"truncated three bytes before ASCII", "\xE2\x80x", fffd + "x"},
        {"truncated four bytes at the end", "a\xF0\x9F\x98", "a" + fffd},
        {"a lead cuts the sequence before it", "\xE2\x80\xE2\x80\x99", fffd + "\u2019"},
        {"well-formed boundaries pass unchanged",
         std::string("\x00\x7F", 2) + "\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF",
         std::string("\x00\x7F", 2) + "\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An input counts as well-formed exactly when decoding has nothing to replace, so no
        // separate column of expected flags is needed.
        EXPECT_EQ(isWellFormedUtf8(c.input), c.input == c.expected);
        EXPECT_EQ(utf8FromUtf16(utf16FromUtf8(c.input)), c.expected);
        // The repair changes its argument, so it works on a copy and leaves the shared case
        // untouched.
        std::string repaired = c.input;
        replaceIllFormedUtf8(repaired);
        EXPECT_EQ(repaired, c.expected);
    }
}

TEST(UnicodeTextTranscoding, LoneSurrogatesAndUnencodableValuesBecomeReplacements) {
    EXPECT_EQ(utf8FromUtf16(u"\xD83D\xDE00"), "\U0001F600");
    EXPECT_EQ(utf8FromUtf16(std::u16string{u'a', 0xD83D}), "a\uFFFD");
    // A low surrogate followed by a high one is the wrong order, so the two do not pair and each
    // gets its own replacement. The b after them is kept.
    EXPECT_EQ(utf8FromUtf16(std::u16string{0xDE00, 0xD83D, u'b'}), "\uFFFD\uFFFDb");
    std::string out;
    // The appends add to the same string, so the final comparison also shows that a replaced value
    // does not disturb what stands before or after it. 0x10FFFF is the last valid code point and
    // 0x110000 the first beyond it.
    appendUtf8(out, 0xDFFF);
    appendUtf8(out, 0x110000);
    appendUtf8(out, 0x10FFFF);
    EXPECT_EQ(out, "\uFFFD\uFFFD\U0010FFFF");
    std::u16string units;
    appendUtf16(units, 0xD800);
    appendUtf16(units, 0x110000);
    // Needs two units, D83D DE00, while the two invalid values before it take one unit each.
    appendUtf16(units, 0x1F600);
    EXPECT_EQ(units, u"\uFFFD\uFFFD\U0001F600");
}

TEST(UnicodeTextPlatform, ComposesCompatiblyAndLowerCasesWithFullMappings) {
    struct Case {
        const char* what;
        std::u16string input;
        std::u16string expected;
    };
    // Compatibility composition both folds variants and joins parts. The jamo 1100 1161 11A8 are
    // the first lead, the first vowel and the first tail, giving AC00 + 1 = AC01. The non-breaking
    // hyphen U+2011 folds to U+2010 and not to the ASCII hyphen, so code that looks for "-"
    // afterwards will not find it.
    const std::vector<Case> composed = {
        {"empty", u"", u""},
        {"accent composes", u"E\u0301e\u0301", u"\u00C9\u00E9"},
        {"canonical singleton", u"\u212B", u"\u00C5"},
        {"Hangul jamo compose", u"\u1100\u1161\u11A8", u"\uAC01"},
        {"ligature and full-width letter", u"\uFB01\uFF21", u"fiA"},
        {"no-break space and non-breaking hyphen", u"a\u00A0b\u2011c", u"a b\u2010c"},
        {"outside the first plane", u"\U0001D400", u"A"},
        // One character becomes eighteen: the result outgrows its first buffer.
        {"longest expansion", u"\uFDFA",
         u"\u0635\u0644\u0649 \u0627\u0644\u0644\u0647 \u0639\u0644\u064A\u0647 "
         u"\u0648\u0633\u0644\u0645"},
    };
    for (const Case& c : composed) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(printable(compatibilityComposed(c.input)), printable(c.expected));
    }
    // Lower-casing depends on context and can change the length. The sigma ending the first word
    // becomes U+03C2, while the one starting the second becomes U+03C3. Ten dotted capitals grow
    // from 10 units to 20, so an output buffer sized to the input would be too small.
    const std::vector<Case> lowered = {
        {"empty", u"", u""},
        {"ASCII and Latin-1", u"\u00C9CRAN Device", u"\u00E9cran device"},
        // Root mapping: the dotted capital I gains a combining dot and lengthens the text.
        {"dotted capital I", u"\u0130\u0130\u0130\u0130\u0130\u0130\u0130\u0130\u0130\u0130",
         u"i\u0307i\u0307i\u0307i\u0307i\u0307i\u0307i\u0307i\u0307i\u0307i\u0307"},
        {"plain I is not Turkish", u"I", u"i"},
        {"word-final sigma", u"\u039F\u03A3 \u03A3\u0391", u"\u03BF\u03C2 \u03C3\u03B1"},
        {"capital sharp s", u"\u1E9E", u"\u00DF"},
        {"outside the first plane", u"\U00010400", u"\U00010428"},
        {"lone surrogate kept", std::u16string{0xD800, u'A'}, std::u16string{0xD800, u'a'}},
    };
    for (const Case& c : lowered) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(printable(lowercasedUtf16(c.input)), printable(c.expected));
    }
}

TEST(UnicodeTextPlatform, WhiteSpaceIsExactlyTheUnicodeProperty) {
    for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                       0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
        // The cast makes the failure message print the code point as a hex number.
        EXPECT_TRUE(isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
    }
    // Separators and invisible characters that look like space but are not White_Space.
    for (char32_t c : {0x00, 0x08, 0x0E, 0x1C, 0x1F, 0x21, 0xAD, 0x180E, 0x200B, 0x200D, 0x2060,
                       0xFEFF, 0xD800, 0x10FFFF}) {
        // The list includes a lone surrogate and the last code point, so the function has to
        // answer for values that are not ordinary characters too.
        EXPECT_FALSE(isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
    }
}

// The count is in grapheme clusters, not bytes or code points. The family is three emoji and two
// joiners, 4+3+4+3+4 = 18 bytes, and still counts as one. Four regional indicators make two flags,
// so a count of 1 keeps the first two indicators. Ill-formed input is never repaired here: the
// prefix returns the original bytes.
TEST(UnicodeTextPlatform, PrefixCountsUserPerceivedCharacters) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t count;
        std::string expected;
    };
    // The literal with FF FE is split before "ab" because a and b are hex digits and would be
    // drawn into the escape.
    const std::vector<Case> cases = {
        {"none wanted", "abc", 0, ""},
        {"fewer than wanted", "ab", 5, "ab"},
        {"empty", "", 3, ""},
        {"stacked accents stay with their base", "e\u0301\u0323x", 1, "e\u0301\u0323"},
        {"family joined by zero-width joiners", "\U0001F468\u200D\U0001F469\u200D\U0001F467!", 1,
         "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"flags pair their regional indicators", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 1,
         "\U0001F1E9\U0001F1EA"},
        {"skin tone and variation selector", "\U0001F44D\U0001F3FD\u2764\uFE0Fx", 2,
         "\U0001F44D\U0001F3FD\u2764\uFE0F"},
        {"Hangul syllable from jamo", "\u1100\u1161\u11A8\u1100", 1, "\u1100\u1161\u11A8"},
        {"ill-formed bytes are characters of their own",
         "\xFF\xFE"
         "ab",
         1, "\xFF"},
        {"a truncated sequence is one character", "\xE2\x80x", 1, "\xE2\x80"},
        {"an accent stays with an ill-formed byte", "\xFF\u0301x", 1, "\xFF\u0301"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(prefixOfGraphemeClusters(c.text, c.count), c.expected);
    }
}

// Cutting from the end has to recognize a whole encoded character and not single bytes. In x F0 E2
// 80 80 the last three bytes are U+2000 and go, while the stray F0 stays. In a space followed by
// E2 80 the two bytes merely begin such a character, so they remain as content.
TEST(UnicodeText, TrimmingCutsWhiteSpaceButNeverIllFormedBytes) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"only white space", " \t\r\n\u00A0\u3000\u2029", ""},
        {"inner white space stays", " \ta  b\u2028", "a  b"},
        {"zero-width characters are content", "\u200B x \uFEFF", "\u200B x \uFEFF"},
        {"lead byte before a space", "\xC2 ", "\xC2"},
        {"truncated white space is content", " \xE2\x80", "\xE2\x80"},
        {"white space after a stray lead byte is cut", "x\xF0\xE2\x80\x80", "x\xF0"},
        {"continuation bytes on both ends", "\x80 x \x80", "\x80 x \x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(trimmingWhiteSpace(c.text), c.expected);
    }
}

// The region counts as well as the language: "de" gives a comma but "de-CH" a full stop. An empty
// or unrecognized tag falls back to the full stop and does not fail.
TEST(UnicodeTextPlatform, DecimalSeparatorGoesWithLatinDigits) {
    struct Case {
        const char* tag;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"en", "."},
        {"de", ","},
        {"de-CH", "."},
        {"fr", ","},
        {"pt-BR", ","},
        {"zh-Hans", "."},
        {"ru", ","},
        // Arabic writes its own digits by default, with U+066B between them; Latin digits take
        // the full stop.
        {"ar", "."},
        {"", "."},
        {"not a language", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(decimalSeparator(c.tag), c.expected);
    }
}

} // namespace
} // namespace halcyra
