#include "HalcyraCore/DebugForm.h"

#include <charconv>
#include <cstdio>

namespace halcyra {

std::string DebugForm::text(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (const char c : value) {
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
                char buffer[16];
                std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(byte));
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string DebugForm::optionalText(const std::optional<std::string>& value) {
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
