/*
 * Checks TextFormatter::format, which fills a printf-like format string from a list of FormatArg
 * values for a given language. Most cases are table rows that pass through expectFormats; the sign
 * flag and size tests call the formatter directly and compare with std::snprintf or a known
 * length. Together they pin ordinary output, the decimal separator, the text that results when
 * arguments and placeholders disagree, and the limits on width and precision. The tests share no
 * state, so their order does not matter.
 */
#include "HalcyraCore/TextFormatter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace halcyra {
namespace {

// Rows fill this struct by position, so reordering the fields would change what every row means. A
// row without a fourth value runs in English.
struct FormatCase {
    const char* format;
    std::vector<FormatArg> arguments;
    std::string expected;
    std::string language = "en";
};

void expectFormats(const std::vector<FormatCase>& cases) {
    for (const auto& c : cases) {
        // A failure is reported at the one EXPECT_EQ below, so the trace has to say which row it
        // came from.
        SCOPED_TRACE(std::string(c.format) + " [" + c.language + "]");
        EXPECT_EQ(TextFormatter::format(c.format, c.arguments, c.language), c.expected);
    }
}

// Numbered placeholders do not move the unnumbered position: in "%1$@ %1$@ %@" the last one still
// takes the first argument, which gives "x x x". Text widths count characters, not bytes, so "é"
// in width 4 gets three spaces. Halves round to even, so 2.5 with "%.0f" prints "2".
TEST(TextFormatter, FillsPlaceholdersByKind) {
    // Larger than the 32-bit maximum of 2147483647, so it shows that the long conversions keep the
    // whole value.
    const std::int64_t big = 5'000'000'000;
    expectFormats({
        {"Connecting to %@…", {"Vision Pro"}, "Connecting to Vision Pro…"},
        {"%s and %@", {std::string("a"), std::string_view("b")}, "a and b"},
        {"Attempt %d: %@", {2, "Pro"}, "Attempt 2: Pro"},
        {"%i|%ld|%lld|%u|%lu|%zu",
         {-7, big, -big, 7u, std::uint64_t{big}, std::size_t{9}},
         "-7|5000000000|-5000000000|7|5000000000|9"},
        {"%f %.2f %.0f %F", {2.5, 3.14159, 2.5f, -0.25}, "2.500000 3.14 2 -0.250000"},
        {"100%% of %d%%", {3}, "100% of 3%"},
        {"%2$@ vor %1$d", {4, "Pro"}, "Pro vor 4"},
        {"%1$@ %1$@ %@", {"x", "y"}, "x x x"},
        {"[%5d][%-5d][%05d][%+d][% d][%.3d][%.0d]",
         {42, 42, -42, 42, 42, 7, 0},
         "[   42][42   ][-0042][+42][ 42][007][]"},
        {"[%4@][%-4@][%.2@]", {"é", "日", "日本語"}, "[   é][日   ][日本]"},
        {"[%8.2f][%-8.1f][%08.3f]", {3.14159, 2.0, -1.5}, "[    3.14][2.0     ][-001.500]"},
        // "#" keeps the decimal point of a real without decimals; "'" groups nothing.
        {"[%#.0f][%#5.0f][%#.1f][%#d][%'d][%'.2f]",
         {3.0, -2.0, 2.5, 42, 1234567, 1234.5},
         "[3.][  -2.][2.5][42][1234567][1234.50]"},
        {"no placeholders", {1, "unused"}, "no placeholders"},
    });
}

// The separator is swapped even when no digit follows it: "%#.0f" of 2.0 gives "2," in German. An
// unknown language keeps the point.
TEST(TextFormatter, DecimalSeparatorFollowsTheLanguage) {
    expectFormats({
        {"%.1f", {2.5}, "2.5", "en"},
        {"%.1f", {2.5}, "2,5", "de"},
        {"%#.0f", {2.0}, "2,", "de"},
        {"%.1f", {2.5}, "2,5", "ru"},
        {"%.1f", {2.5}, "2.5", "ja"},
        {"%@", {2.5}, "2,5", "fr"},
        // Integers are never grouped, and digits stay Latin everywhere.
        {"%d", {1234567}, "1234567", "ar"},
        {"%.1f", {2.5}, "2.5", "not a language"},
    });
}

// Whatever the table says, the result is defined: these are the promised outcomes.
TEST(TextFormatter, MismatchedPlaceholdersPrintDefinedText) {
    // Neither value has an integer form, so "%d" prints 0 for NaN and the nearest limit for an
    // infinity, while "%f" prints them as words that still obey the width.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    expectFormats({
        // Missing arguments leave the placeholder as written.
        {"%@ and %@", {"one"}, "one and %@"},
        {"%3$@ %1$@", {"a", "b"}, "%3$@ a"},
        {"%0$@", {"a"}, "%0$@"},
        {"%d", {}, "%d"},
        // Text does not fit a number; a number fits text.
        {"%d|%f|%u", {"x", "y", "z"}, "%d|%f|%u"},
        {"%@ %@ %@", {42, std::uint64_t{7}, 0.5}, "42 7 0.5"},
        // Numbers convert and clamp to the placeholder's range.
        {"%d|%d|%d",
         {std::int64_t{5'000'000'000}, std::int64_t{-5'000'000'000},
          std::numeric_limits<std::uint64_t>::max()},
         "2147483647|-2147483648|2147483647"},
        {"%u|%lu|%u", {-1, -1, std::uint64_t{5'000'000'000}}, "0|0|4294967295"},
        {"%d|%d|%d|%ld|%d",
         {2.9, -2.9, nan, 1e300, -inf},
         "2|-2|0|9223372036854775807|-2147483648"},
        {"%f|%.1f", {3, std::uint64_t{2}}, "3.000000|2.0"},
        {"%f|%F|%f|%5f", {nan, inf, -inf, inf}, "nan|INF|-inf|  inf"},
        // Unsupported conversions are copied and take no argument.
        {"%x %@", {"a"}, "%x a"},
        {"%n%p%c%e", {1, 2, 3, 4}, "%n%p%c%e"},
        {"%*d %@", {"a"}, "%*d a"},
        {"%.*f %@", {"a"}, "%.*f a"},
        {"%é", {}, "%é"},
        {"50% off", {}, "50% off"},
        {"ends with %", {}, "ends with %"},
        {"ends with %5", {}, "ends with %5"},
        {"ends with %2$", {"a"}, "ends with %2$"},
    });
}

// The plus and space flags ask for a sign, and only signed conversions have one.
TEST(TextFormatter, SignFlagsAgreeWithPrintf) {
    char expected[64];
    // Each loop passes the one argument type its conversions require, because a mismatch in the
    // call to snprintf would be undefined behaviour. For 5u the sign flags vanish: "%+05u" gives
    // "00005".
    for (const char* format : {"%+u", "% u", "%+5u", "% -5u|", "%+05u", "%+ u", "%+.3u"}) {
        SCOPED_TRACE(format);
        std::snprintf(expected, sizeof expected, format, 5u);
        EXPECT_EQ(TextFormatter::format(format, {{5u}}, "en"), expected);
    }
    for (const char* format : {"%+lu", "% lu"}) {
        SCOPED_TRACE(format);
        std::snprintf(expected, sizeof expected, format, 5ul);
        EXPECT_EQ(TextFormatter::format(format, {{5ul}}, "en"), expected);
    }
    // Signed conversions do keep the flags, and plus wins over space: "%+ d" gives "+5", while "%
    // 05d" gives " 0005".
    for (const char* format : {"%+d", "% d", "%+ d", "% 05d"}) {
        SCOPED_TRACE(format);
        std::snprintf(expected, sizeof expected, format, 5);
        EXPECT_EQ(TextFormatter::format(format, {{5}}, "en"), expected);
    }
    for (const char* format : {"%+.1f", "% .1f"}) {
        SCOPED_TRACE(format);
        std::snprintf(expected, sizeof expected, format, 0.5);
        EXPECT_EQ(TextFormatter::format(format, {{0.5}}, "en"), expected);
    }
}

TEST(TextFormatter, HugeWidthsAndPrecisionsStayBounded) {
    // The requested width is far beyond the range of int. It is cut to 1024, so 1023 fill
    // characters stand before the single digit.
    const std::string padded = TextFormatter::format("%99999999999999999999d", {{1}}, "en");
    EXPECT_EQ(padded.size(), 1024u);
    EXPECT_EQ(padded.back(), '1');
    // A precision of 5000 is cut to 100 decimals.
    const std::string precise = TextFormatter::format("%.5000f", {{1.0}}, "en");
    EXPECT_EQ(precise, "1." + std::string(100, '0'));
    // The limits do not shorten the number itself: 1e308 has 309 digits before the point and all
    // of them are printed.
    EXPECT_EQ(TextFormatter::format("%.0f", {{1e308}}, "en").size(), 309u);
}

} // namespace
} // namespace halcyra
