/*
 * Checks how device names are brought to a comparable form and then sorted into likely headsets
 * and known other devices. Normalizing comes first and feeds both decisions: the exclusion test,
 * which looks for words of other products, and the match test, which looks for explicit markers or
 * a user's keyword. The tables therefore start with the text form, go on to damaged input, and end
 * with the decisions built on it. A last test calls the functions from several threads at once.
 */
#include "HalcyraCore/DeviceNameMatcher.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace halcyra {
namespace {

// One row for the tables of normalize and lowercased; the first field only labels a failure.
// Inputs are std::string, not C strings, so that they can hold a NUL.
struct NormalizeCase {
    const char* what;
    std::string input;
    std::string expected;
};

// Zero-width characters vanish before runs of spaces are collapsed, so "Lab", space, zero-width
// space, space, "Pro" ends with one space, while "Vision" and "Pro" joined only by a zero-width
// space become one word. Compatibility forms turn into plain letters, and an E followed by a
// combining accent becomes the single letter U+00E9. Spaces at either end are dropped, so a name
// made only of blanks gives an empty text.
TEST(DeviceNameMatcherNormalize, ComposesReplacesCollapsesAndLowerCases) {
    const std::vector<NormalizeCase> cases = {
        {"empty", "", ""},
        {"already normal", "apple vision pro", "apple vision pro"},
        {"quotes, no-break space and space runs", "  Lab\u2019s\u00A0Apple   Vision Pro ",
         "lab's apple vision pro"},
        {"left quote", "\u2018Lab\u2019", "'lab'"},
        {"zero-width space removed, not a separator", "Vision\u200BPro", "visionpro"},
        {"zero-width no-break space removed", "\uFEFFVision\uFEFFPro", "visionpro"},
        {"zero-width between spaces leaves one space", "Lab \u200B Pro", "lab pro"},
        {"full-width letters and ideographic space",
         "\uFF21\uFF50\uFF50\uFF4C\uFF45\u3000\uFF36\uFF49\uFF53\uFF49\uFF4F\uFF4E",
         "apple vision"},
        {"ligatures", "O\uFB03ce \uFB01le", "office file"},
        {"narrow no-break and thin spaces", "Lab\u202FVision\u2009Pro", "lab vision pro"},
        {"tabs and newlines", "\tLab\r\n\vVision\fPro\n", "lab vision pro"},
        {"line and paragraph separators", "Lab\u2028Vision\u2029Pro", "lab vision pro"},
        {"next line and ogham space mark", "Lab\u0085Vision\u1680Pro", "lab vision pro"},
        {"information separators are control characters, not whitespace", "Lab\x1FPro",
         "lab\x1Fpro"},
        {"only whitespace and zero-width characters", " \t\u00A0\u200B\u3000\uFEFF\u2028 ", ""},
        {"non-breaking hyphen becomes hyphen, which stays", "Vision\u2011Pro", "vision\u2010pro"},
        {"decomposed accent composes", "E\u0301cran Virtuel", "\u00E9cran virtuel"},
        {"compatibility forms", "Pro\u00B2 \u2161 \u212Aelvin", "pro2 ii kelvin"},
        // Root lower-casing: a dotted capital I keeps its dot, a dotless i stays dotless.
        {"Turkish dotted and dotless i", "V\u0130S\u0130ON \u0131", "vi\u0307si\u0307on \u0131"},
        // Full lower-case mapping knows the word-final sigma.
        {"Greek final sigma", "\u039F\u0394\u039F\u03A3 \u03A3\u0391",
         "\u03BF\u03B4\u03BF\u03C2 \u03C3\u03B1"},
        // Lower-casing, not case folding: sharp s stays one letter.
        {"sharp s", "STRA\u1E9EE stra\u00DFe", "stra\u00DFe stra\u00DFe"},
        {"embedded NUL is kept as a character", std::string("Lab\0Pro", 7),
         std::string("lab\0pro", 7)},
    };
    for (const NormalizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DeviceNameMatcher::normalize(c.input), c.expected);
    }
}

// Model codes are lower-cased without normalizing; ASCII takes a shortcut that must agree with
// the Unicode mapping the other texts get.
TEST(DeviceNameMatcherLowercased, AsciiAndOtherTextsLowerCaseAlike) {
    // The characters @ [ ` { sit directly beside the letter ranges in ASCII, so a range that is
    // off by one would change them. The full-width row marks the contrast with normalize: U+FF32
    // becomes the small full-width letter U+FF52 here, not a plain r.
    const std::vector<NormalizeCase> cases = {
        {"ASCII model code", "RealityDevice14,1", "realitydevice14,1"},
        {"ASCII punctuation and controls untouched", std::string("A@[`{Z\0\x7F", 8),
         std::string("a@[`{z\0\x7F", 8)},
        {"not normalized: full-width letters stay", "\uFF32eality", "\uFF52eality"},
        {"accented capital beside ASCII", "\u00C9CRAN Device", "\u00E9cran device"},
        {"ill-formed byte becomes a replacement character", "Reality\xFF", "reality\uFFFD"},
    };
    for (const NormalizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DeviceNameMatcher::lowercased(c.input), c.expected);
    }
}

TEST(DeviceNameMatcherNormalize, IllFormedUtf8BecomesReplacementCharacters) {
    // A cut-off sequence that began correctly, such as E2 80, becomes one replacement character.
    // Where the second byte already rules the sequence out, each byte gets its own: ED A0 80 gives
    // three and F4 90 80 80 gives four. The literal before "A" is split because a hex escape would
    // otherwise take the A as a further digit.
    const std::vector<NormalizeCase> cases = {
        {"stray byte", "Vision\xFFPro", "vision\uFFFDpro"},
        {"lone continuation bytes", "\x80\x80Lab", "\uFFFD\uFFFDlab"},
        {"truncated sequence at the end", "Lab \xE2\x80", "lab \uFFFD"},
        {"truncated sequence before ASCII",
         "\xE2\x80"
         "A",
         "\uFFFDa"},
        {"overlong encoding of a slash", "\xC0\xAF", "\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"beyond the last code point", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        // A broken byte must not swallow the whitespace after it.
        {"broken byte before spaces", "Apple\xC3  Vision", "apple\uFFFD vision"},
    };
    for (const NormalizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string normalized = DeviceNameMatcher::normalize(c.input);
        EXPECT_EQ(normalized, c.expected);
        // The result is always well-formed, so normalizing it again changes nothing.
        EXPECT_EQ(DeviceNameMatcher::normalize(normalized), normalized);
    }
    // A default string_view has a null data pointer and length zero, which must count as empty
    // text.
    EXPECT_EQ(DeviceNameMatcher::normalize(std::string_view()), "");
    // A damaged byte spoils only its own place: the marker before it is still found here, and the
    // keyword "lab" is still found in the next check.
    EXPECT_TRUE(DeviceNameMatcher::matchesVisionPro("Apple Vision Pro\xFF", std::nullopt));
    EXPECT_TRUE(DeviceNameMatcher::matchesVisionPro("Lab\xC3 Headset", "lab"));
    EXPECT_FALSE(DeviceNameMatcher::isKnownNonVisionDevice("\xF0\x9F"));
}

// True means that the name holds a word of another product and no headset marker, so a name with
// both is not excluded. False therefore does not mean a headset: "Studio Display" merely holds no
// excluded word. Words are sought in the normalized name, which is why the full-width spelling of
// IPAD counts.
TEST(DeviceNameMatcherKnownNonVision, ExclusionWordsLoseToExplicitMarkers) {
    const struct {
        std::string name;
        bool expected;
    } cases[] = {
        {"AirPods Pro", true},
        {"Jane\u2019s iPhone", true},
        {"Kitchen iPad Pro", true},
        {"\uFF29\uFF30\uFF21\uFF24", true}, // full-width IPAD
        {"Apple\u00A0Watch", true},
        {"Living Room HomePod mini", true},
        {"Bedroom Soundbar", true},
        {"Apple TV 4K", true},
        {"MacBook Air", true},
        {"i\u200Bphone", true}, // the zero-width space is gone before the word test
        {"Apple Vision Pro (iPad)", false},
        {"VisionPro iPhone mirror", false},
        {"RealityDevice iPad", false},
        {"Apple\u200BWatch", false}, // no space left between the words
        {"Studio Display", false},
        {"Office Headset", false},
        {"", false},
        {" \t\u200B\uFEFF ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeviceNameMatcher::isKnownNonVisionDevice(c.name), c.expected);
    }
}

TEST(DeviceNameMatcherMatchesVisionPro, MarkersExclusionsAndKeyword) {
    const struct {
        std::string name;
        std::optional<std::string> keyword;
        bool expected;
    } cases[] = {
        // Markers alone, without a keyword.
        {"Apple Vision Pro", std::nullopt, true},
        {"Jane\u2019s Apple Vision", std::nullopt, true},
        {"RealityDevice14,1", std::nullopt, true},
        {"Vision\u200BPro", std::nullopt, true},
        {"Apple\u2028Vision", std::nullopt, true},
        {"\uFF36\uFF29\uFF33\uFF29\uFF2F\uFF2E\u3000\uFF30\uFF32\uFF2F", std::nullopt, true},
        {"Vision\u2011Pro", std::nullopt, false},
        {"V\u0130S\u0130ON PRO", std::nullopt, false},
        {"Office Headset", std::nullopt, false},
        {"Kitchen iPad", std::nullopt, false},
        {"", std::nullopt, false},
        {" \u200B\uFEFF\u00A0", std::nullopt, false},
        // A blank keyword is no keyword.
        {"Apple Vision Pro", "", true},
        {"Apple Vision Pro", " \t\u200B\uFEFF\u3000", true},
        {"Office Headset", " ", false},
        // A keyword replaces the marker test.
        {"Apple Vision Pro", "office", false},
        {"Office Vision Pro", "  Office  ", true},
        {"Office Headset", "office", true},
        {"Lab's Headset", "Lab\u2019s", true},
        {"O\uFB03ce Headset", "OFFICE", true},
        {"office headset", "O\uFB03ce", true},
        {"\u039F\u0394\u039F\u03A3 Headset", "\u03BF\u03B4\u03BF\u03C2", true},
        {"\u039F\u0394\u039F\u03A3 Headset", "\u039F\u0394\u039F\u03A3", true},
        // Exclusions still apply with a keyword, unless a marker overrides them.
        {"Office iPad", "office", false},
        {"Apple Vision Pro (iPad)", "ipad", true},
        // A name that normalizes to nothing matches no keyword either.
        {"\u200B", "\u200B", false},
    };
    for (const auto& c : cases) {
        // The substitute text for a missing keyword keeps such a row apart from one with an empty
        // keyword in the failure message.
        SCOPED_TRACE(c.name + " / " + c.keyword.value_or("<none>"));
        EXPECT_EQ(DeviceNameMatcher::matchesVisionPro(c.name, c.keyword), c.expected);
    }
}

TEST(DeviceNameMatcherConcurrency, SameResultsFromManyThreadsAtOnce) {
    const std::string name = "  Jane\u2019s\u00A0\uFF21pple   Vision Pro\u2028";
    // Computed before the threads start, as the single-threaded result they are measured against.
    const std::string expected = DeviceNameMatcher::normalize(name);
    std::vector<std::thread> threads;
    // Each thread counts in an element of its own, so no lock is needed. The vector must keep its
    // size while the threads hold references into it.
    std::vector<int> mismatches(4, 0);
    for (int& count : mismatches) {
        // Capturing count by reference binds to the vector's element, not to the loop variable, so
        // it stays valid after this pass. The captured texts outlive the threads because all are
        // joined below.
        threads.emplace_back([&name, &expected, &count] {
            for (int round = 0; round < 200; ++round) {
                // The name normalizes to a text with the keyword and a marker and without any
                // excluded word, so each of the three conditions is false unless a call goes
                // wrong.
                if (DeviceNameMatcher::normalize(name) != expected ||
                    !DeviceNameMatcher::matchesVisionPro(name, "jane's") ||
                    DeviceNameMatcher::isKnownNonVisionDevice(name)) {
                    ++count;
                }
            }
        });
    }
    // Joining makes the counts visible to this thread before they are read. Destroying a thread
    // that was not joined would end the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
} // namespace halcyra
