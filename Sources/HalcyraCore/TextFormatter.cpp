/*
 * Expands a format text by walking it once and copying everything that is not a usable
 * placeholder. TextFormatter::format hands each '%' to parsePlaceholder, picks the argument by
 * position or by a running count, and passes both to the helper for that conversion. The helpers
 * convert the argument to text, apply precision, and end in appendPadded, which applies the width.
 * appendInteger and appendReal return false before writing anything when they cannot print the
 * argument, and format then copies the placeholder as written. One DecimalSeparator is shared by
 * all placeholders of a call.
 */
#include "HalcyraCore/TextFormatter.h"

#include "HalcyraCore/UnicodeText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace halcyra {

namespace {

// Keeps "%999999999d" from asking for a gigabyte of padding.
constexpr std::size_t maxField = 1024;
// Bounds the buffer in appendReal: 309 integral digits, the point and 100 decimals make 410
// characters, below its 512.
constexpr int maxRealPrecision = 100;

struct Placeholder {
    std::optional<std::size_t> position; // 1-based, when written as "n$"
    bool leftAlign = false;
    bool zeroPad = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool alternate = false; // '#': a real keeps its decimal point without decimals
    std::size_t width = 0;
    // Absent and 0 differ: "%.f" sets 0 and prints no decimals, while "%f" leaves it unset and
    // prints six.
    std::optional<std::size_t> precision;
    bool wide = false; // a length modifier asked for 64 bits
    char conversion = 0;
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Consumes all digits at `i` but stops growing at maxField + 1, so a long run cannot overflow:
// 99999 goes 9, 99, 999, 1025, 1025. Returns 0 when there are no digits.
std::size_t readNumber(std::string_view text, std::size_t& i) {
    std::size_t number = 0;
    while (i < text.size() && isDigit(text[i])) {
        number = std::min(number * 10 + static_cast<std::size_t>(text[i] - '0'), maxField + 1);
        ++i;
    }
    return number;
}

// Parses the placeholder after the '%' at `i`; on success `i` ends past the conversion.
std::optional<Placeholder> parsePlaceholder(std::string_view text, std::size_t& i) {
    Placeholder p;
    const std::size_t start = i;
    // Leading digits are a position only when '$' follows. Otherwise the cursor goes back, so that
    // in "%05d" the 0 is read as a flag and the 5 as the width.
    if (i < text.size() && isDigit(text[i])) {
        std::size_t number = readNumber(text, i);
        if (i < text.size() && text[i] == '$') {
            p.position = number;
            ++i;
        } else {
            i = start;
        }
    }
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-') {
            p.leftAlign = true;
        } else if (c == '0') {
            p.zeroPad = true;
        } else if (c == '+') {
            p.plusSign = true;
        } else if (c == ' ') {
            p.spaceSign = true;
        } else if (c == '#') {
            // An apostrophe is accepted as a flag and has no effect.
            p.alternate = true;
        } else if (c != '\'') {
            break;
        }
    }
    // A '*' would take its width from an argument, which is not supported. Here, as in the other
    // failures, `i` stays on the character that stopped the parse, and format relies on that.
    if (i < text.size() && text[i] == '*') {
        return std::nullopt;
    }
    p.width = std::min(readNumber(text, i), maxField);
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (i < text.size() && text[i] == '*') {
            return std::nullopt;
        }
        // A '.' without digits gives precision 0, because readNumber returns 0 then.
        p.precision = std::min(readNumber(text, i), maxField);
    }
    while (i < text.size()) {
        const char c = text[i];
        if (c == 'l' || c == 'q' || c == 'j' || c == 'z' || c == 't') {
            // 'h' and 'L' are skipped without effect, so "%hd" still covers the full 32-bit range.
            p.wide = true;
        } else if (c != 'h' && c != 'L') {
            break;
        }
        ++i;
    }
    if (i >= text.size()) {
        return std::nullopt;
    }
    p.conversion = text[i];
    switch (p.conversion) {
    case '@':
    case 's':
    case 'd':
    case 'i':
    case 'u':
    case 'f':
    case 'F':
        ++i;
        return p;
    default:
        return std::nullopt;
    }
}

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx): C3 A9, an "é", counts
// as one.
std::size_t codePoints(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The first `count` code points of a UTF-8 text.
std::string_view prefixOfCodePoints(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Cuts where the next code point begins, so a character is never split. For "aéb" and
            // a count of 2, the cut comes at byte 3, before the 'b'. A text with fewer code points
            // is returned whole.
            if (seen == count) {
                return text.substr(0, i);
            }
            ++seen;
        }
    }
    return text;
}

// The width is a minimum measured in code points, not bytes; a longer body is written in full.
void appendPadded(std::string& out, std::string_view body, const Placeholder& p) {
    const std::size_t length = codePoints(body);
    const std::size_t padding = p.width > length ? p.width - length : 0;
    if (!p.leftAlign) {
        out.append(padding, ' ');
    }
    out.append(body);
    if (p.leftAlign) {
        out.append(padding, ' ');
    }
}

// Sign and digits, with zero padding between them when asked for.
void appendNumber(std::string& out, std::string_view sign, std::string digits, const Placeholder& p,
                  bool zeroPadAllowed) {
    // "%06d" with -42 has a length of 3, so three zeros go before the digits: "-00042". Left
    // alignment overrides the zero flag, since zeros after the digits would change the number.
    if (p.zeroPad && !p.leftAlign && zeroPadAllowed) {
        const std::size_t length = sign.size() + digits.size();
        if (p.width > length) {
            digits.insert(0, p.width - length, '0');
        }
    }
    appendPadded(out, std::string(sign) + digits, p);
}

// Looked up when a format first needs it: most texts print no real number, and the lookup may
// load locale data.
class DecimalSeparator {
public:
    explicit DecimalSeparator(const std::string& languageCode) : languageCode_(languageCode) {}

    const std::string& get() {
        // The first call stores the result, and later real numbers in the same format call reuse
        // it.
        if (!separator_) {
            separator_ = decimalSeparator(languageCode_);
        }
        return *separator_;
    }

private:
    std::string languageCode_;
    std::optional<std::string> separator_;
};

std::string localizeDecimalPoint(std::string text, DecimalSeparator& separator) {
    // Text without a point, such as "3" or "1e+20", never triggers the lookup.
    if (auto dot = text.find('.'); dot != std::string::npos) {
        text.replace(dot, 1, separator.get());
    }
    return text;
}

std::string shortestReal(double value, DecimalSeparator& separator) {
    std::array<char, 64> buffer{};
    // Without a precision argument, to_chars writes the fewest digits that read back as the same
    // double: 0.1 gives "0.1" and 3.0 gives "3".
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc()) {
        return "nan";
    }
    return localizeDecimalPoint(std::string(buffer.data(), end), separator);
}

// The form used for %@ and %s: text unchanged, reals by shortestReal, integers in plain decimal.
std::string naturalText(const FormatArg& argument, DecimalSeparator& separator) {
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, FormatArg::Text>) {
                return v.value;
            } else if constexpr (std::is_same_v<T, FormatArg::Real>) {
                return shortestReal(v.value, separator);
            } else {
                return std::to_string(v.value);
            }
        },
        argument.value());
}

// Converting a double that is NaN or out of range to an integer is undefined behavior, so those
// cases are settled before the cast at the end.
template <typename Int> Int clampedFromReal(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Both limits as exact powers of two, so the comparisons are exact.
    const double upper = std::ldexp(1.0, std::numeric_limits<Int>::digits);
    const double lower = std::is_signed_v<Int> ? -upper : 0.0;
    // For 32 bits `upper` is 2147483648.0, one past the maximum. The 64-bit maximum has no exact
    // double, which is why the test is against the power of two and not against max().
    if (value >= upper) {
        return std::numeric_limits<Int>::max();
    }
    // For unsigned types `lower` is 0, so -3.7 gives 0.
    if (value <= lower) {
        return std::numeric_limits<Int>::min();
    }
    return static_cast<Int>(value);
}

// A number in the range of `Int`; nullopt for text.
template <typename Int> std::optional<Int> clampedInteger(const FormatArg& argument) {
    using Limits = std::numeric_limits<Int>;
    return std::visit(
        [](const auto& v) -> std::optional<Int> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, FormatArg::Text>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, FormatArg::Real>) {
                return clampedFromReal<Int>(v.value);
            } else if constexpr (std::is_same_v<T, FormatArg::SignedInteger>) {
                // The std::cmp functions compare by mathematical value. A plain '<' between a
                // signed and an unsigned type could convert -1 to a huge number; here %u turns -1
                // into 0.
                if (std::cmp_less(v.value, Limits::min())) {
                    return Limits::min();
                }
                // 3000000000 given to "%d" becomes 2147483647; "%ld" prints it unchanged.
                if (std::cmp_greater(v.value, Limits::max())) {
                    return Limits::max();
                }
                return static_cast<Int>(v.value);
            } else {
                if (std::cmp_greater(v.value, Limits::max())) {
                    return Limits::max();
                }
                return static_cast<Int>(v.value);
            }
        },
        argument.value());
}

template <typename Int>
bool appendInteger(std::string& out, const FormatArg& argument, const Placeholder& p) {
    auto value = clampedInteger<Int>(argument);
    if (!value) {
        return false;
    }
    std::string digits = std::to_string(*value);
    std::string sign;
    // The sign is split off the text instead of negating the value, because the smallest integer
    // has no positive counterpart in its type.
    if (!digits.empty() && digits.front() == '-') {
        sign = "-";
        digits.erase(0, 1);
    } else if (std::is_signed_v<Int> && p.plusSign) {
        // As in C, the sign flags belong to signed conversions; %+u prints no sign.
        sign = "+";
    } else if (std::is_signed_v<Int> && p.spaceSign) {
        sign = " ";
    }
    if (p.precision) {
        // C's rule: precision is the least number of digits, and zero with precision 0 is
        // no digits at all.
        if (*p.precision == 0 && digits == "0") {
            digits.clear();
        } else if (digits.size() < *p.precision) {
            digits.insert(0, *p.precision - digits.size(), '0');
        }
    }
    // A precision turns off the zero flag, as in C: "%06.3d" with 42 prints three spaces and
    // "042".
    appendNumber(out, sign, std::move(digits), p, !p.precision);
    return true;
}

bool appendReal(std::string& out, const FormatArg& argument, const Placeholder& p,
                DecimalSeparator& separator) {
    const auto value = std::visit(
        [](const auto& v) -> std::optional<double> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, FormatArg::Text>) {
                return std::nullopt;
            } else {
                // 64-bit integers beyond 2^53 may be rounded here.
                return static_cast<double>(v.value);
            }
        },
        argument.value());
    if (!value) {
        return false;
    }
    const bool upper = p.conversion == 'F';
    std::string sign;
    // signbit also catches negative zero, which prints as "-0.000000". A NaN never gets a minus,
    // whatever its sign bit.
    if (std::signbit(*value) && !std::isnan(*value)) {
        sign = "-";
    } else if (p.plusSign) {
        sign = "+";
    } else if (p.spaceSign) {
        sign = " ";
    }
    // Infinity and NaN are padded with spaces only, since zeros in front of "inf" would make no
    // sense.
    if (!std::isfinite(*value)) {
        appendNumber(out, sign,
                     std::isnan(*value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf"), p,
                     false);
        return true;
    }
    const int precision = static_cast<int>(
        std::min<std::size_t>(p.precision.value_or(6), static_cast<std::size_t>(maxRealPrecision)));
    // Fits the longest double (309 integral digits) with the largest precision.
    std::array<char, 512> buffer{};
    // The sign is already held separately, so only the magnitude is converted.
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                      std::fabs(*value), std::chars_format::fixed, precision);
    if (error != std::errc()) {
        return false;
    }
    std::string digits(buffer.data(), end);
    // Must run before localizeDecimalPoint so that this point is localized too: "%#.0f" with 3
    // gives "3" and the separator.
    if (precision == 0 && p.alternate) {
        digits += '.';
    }
    appendNumber(out, sign, localizeDecimalPoint(std::move(digits), separator), p, true);
    return true;
}

} // namespace

std::string TextFormatter::format(std::string_view format, std::span<const FormatArg> arguments,
                                  const std::string& languageCode) {
    std::string out;
    out.reserve(format.size() + 16);
    DecimalSeparator separator(languageCode);
    // Only placeholders without a position advance this count, so in "%2$@ %@" the second one
    // takes the first argument.
    std::size_t nextArgument = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        // Only an immediate "%%" is a literal percent sign; "%5%" goes through parsePlaceholder
        // and fails there.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out.push_back('%');
            i += 2;
            continue;
        }
        const std::size_t start = i;
        ++i;
        auto placeholder = parsePlaceholder(format, i);
        if (!placeholder) {
            // Copy the '%' and whatever of the attempt was read; the rest follows as text.
            i = std::max(i, start + 1);
            // Includes the character that stopped the parse, so "%x" is copied whole. A '%' is
            // left for the next round because it may begin a valid placeholder: "%5%d" copies "%5"
            // and then formats "%d".
            if (i < format.size() && format[i] != '%') {
                ++i;
            }
            out.append(format.substr(start, i - start));
            continue;
        }
        const std::string_view written = format.substr(start, i - start);
        std::size_t index = 0;
        if (placeholder->position) {
            index = *placeholder->position - 1; // position 0 wraps and is missing
        } else {
            // The count advances even if the argument turns out to be absent or of the wrong kind,
            // so later placeholders keep their own arguments.
            index = nextArgument++;
        }
        if (placeholder->position == std::size_t{0} || index >= arguments.size()) {
            out.append(written);
            continue;
        }
        const FormatArg& argument = arguments[index];
        bool done = true;
        switch (placeholder->conversion) {
        case '@':
        case 's': {
            std::string text = naturalText(argument, separator);
            // Precision cuts the text first and the width then pads what is left: "%5.2s" with
            // "abc" gives three spaces and "ab".
            appendPadded(out,
                         placeholder->precision ? prefixOfCodePoints(text, *placeholder->precision)
                                                : std::string_view(text),
                         *placeholder);
            break;
        }
        case 'd':
        case 'i':
            done = placeholder->wide ? appendInteger<std::int64_t>(out, argument, *placeholder)
                                     : appendInteger<std::int32_t>(out, argument, *placeholder);
            break;
        case 'u':
            done = placeholder->wide ? appendInteger<std::uint64_t>(out, argument, *placeholder)
                                     : appendInteger<std::uint32_t>(out, argument, *placeholder);
            break;
        // Only 'f' and 'F' arrive here, as parsePlaceholder accepts no other conversions beyond
        // those listed above.
        default:
            done = appendReal(out, argument, *placeholder, separator);
            break;
        }
        if (!done) {
            out.append(written);
        }
    }
    return out;
}

} // namespace halcyra
