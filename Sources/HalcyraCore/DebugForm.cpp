/*
 * Turns engine values into one-line text, with strings quoted and escaped so that their content
 * cannot be confused with the surrounding syntax. The composite forms are built from the simple
 * ones: a snapshot runs its strings through the quoting routine, and an optional wraps the plain
 * form or becomes a bare nil. No state is kept between calls, so they may come in any order.
 */
#include "HalcyraCore/DebugForm.h"

#include <charconv>
#include <cstdio>

namespace halcyra {

namespace {

void appendCodeEscape(std::string& out, unsigned code) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", code);
    out += buffer;
}

} // namespace

std::string DebugForm::text(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Plain char may be signed; without this conversion bytes from 0x80 up would be negative,
        // pass the test for values below 0x20 and be escaped as controls.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
        case '\'':
        case '\\':
            out += '\\';
            out += c;
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                appendCodeEscape(out, byte);
            } else if (byte == 0xc2 && i + 1 < value.size() &&
                       static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
                       static_cast<unsigned char>(value[i + 1]) <= 0x9f) {
                // U+0080 to U+009F, the C1 controls, are control characters too; in UTF-8 they
                // are C2 followed by the code itself.
                appendCodeEscape(out, static_cast<unsigned char>(value[++i]));
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string DebugForm::optionalText(const std::optional<std::string>& value) {
    // The quotes keep an absent value apart from the word itself: nil against Optional("nil").
    return value ? "Optional(" + text(*value) + ")" : "nil";
}

std::string DebugForm::boolean(bool value) {
    return value ? "true" : "false";
}

std::string DebugForm::integer(std::int64_t value) {
    return std::to_string(value);
}

std::string DebugForm::optionalInteger(const std::optional<std::uint64_t>& value) {
    return value ? "Optional(" + std::to_string(*value) + ")" : "nil";
}

std::string DebugForm::seconds(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string out(buffer, result.ptr);
    // Whole numbers such as 15 print without a fraction and gain one here. An exponent, or the n
    // in inf and nan, marks text that must stay as it is. to_chars ignores the locale, so the
    // separator is always a point.
    if (out.find_first_of(".eEn") == std::string::npos) {
        out += ".0";
    }
    return out;
}

std::string DebugForm::time(std::chrono::system_clock::time_point value) {
    using namespace std::chrono;
    // Calendar arithmetic on the epoch count is UTC by construction; the process time zone
    // never enters. floor keeps instants before the epoch in the right second.
    const auto wholeSeconds = floor<std::chrono::seconds>(value);
    // Flooring keeps the remainder between 0 and 86399 seconds. One second before the epoch falls
    // on day -1 and leaves 86399, giving 1969-12-31 23:59:59.
    const auto day = floor<days>(wholeSeconds);
    const year_month_day date{day};
    const hh_mm_ss clock{wholeSeconds - day};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d +0000",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buffer;
}

std::string DebugForm::snapshot(const SidecarDeviceSnapshot& value) {
    return "SidecarDeviceSnapshot(id: " + text(value.id) + ", name: " + text(value.name) +
           ", model: " + text(value.model) +
           ", isRealityDevice: " + boolean(value.isRealityDevice) +
           ", offersAdditionalDisplay: " + boolean(value.offersAdditionalDisplay) +
           ", status: " + std::to_string(value.status) + ")";
}

std::string DebugForm::optionalSnapshot(const std::optional<SidecarDeviceSnapshot>& value) {
    return value ? "Optional(" + snapshot(*value) + ")" : "nil";
}

} // namespace halcyra
