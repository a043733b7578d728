#pragma once

#include <cstdint>
#include <string>

namespace halcyra {

// The detected virtual display.
struct VirtualDisplayInfo {
    std::uint32_t displayID = 0;
    std::string name; // as the system gives it
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const VirtualDisplayInfo&, const VirtualDisplayInfo&) = default;

    // "<name> (<width>×<height>)", the one-line description shown and logged for the display.
    std::string summary() const;
};

} // namespace halcyra
