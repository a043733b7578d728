#pragma once

#include "HalcyraCore/SidecarDeviceSnapshot.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halcyra {

// The debug forms in which the engine's values appear in the transition log, the diagnostic dump
// and test failure messages. Pure functions of the value: no locale, no time zone.
class DebugForm {
public:
    // Quoted, with \" \' \\ \t \n \r \0 and \u{hex} for the other control characters (C0, DEL
    // and C1). Every other byte passes through unchanged.
    static std::string text(std::string_view value);
    // "Optional(" + quoted text + ")", or "nil".
    static std::string optionalText(const std::optional<std::string>& value);
    static std::string boolean(bool value);
    static std::string integer(std::int64_t value);
    static std::string optionalInteger(const std::optional<std::uint64_t>& value);
    // Shortest form that reads back as the same double, always with a fraction: 0.0, 1.5, 15.0.
    static std::string seconds(double value);
    // UTC, whole seconds: "2025-01-31 09:05:07 +0000".
    static std::string time(std::chrono::system_clock::time_point value);
    static std::string snapshot(const SidecarDeviceSnapshot& value);
    static std::string optionalSnapshot(const std::optional<SidecarDeviceSnapshot>& value);
};

} // namespace halcyra
