#pragma once

#include "Platform/DictionaryValue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halcyra::platform {

// The Mac's screens and the display queries made by display identifier. Whenever the screen
// configuration changes, the application's default notification center posts
// screenParametersNotification (see SystemNotificationNames.h).
class ScreenList {
public:
    using DisplayID = std::uint32_t;

    struct Screen {
        Dictionary deviceDescription; // may hold "NSScreenNumber", of any kind, or lack it
        std::string localizedName;
    };

    // Device-description key of the screen's display identifier.
    static constexpr const char* screenNumberKey = "NSScreenNumber";

    virtual ~ScreenList() = default;

    // Every screen, in the order the system gives.
    virtual std::vector<Screen> screens() const = 0;
    // False for an identifier the system does not know.
    virtual bool displayIsBuiltin(DisplayID display) const = 0;
    // Pixel size; 0 for an identifier the system does not know.
    virtual std::size_t displayPixelsWide(DisplayID display) const = 0;
    virtual std::size_t displayPixelsHigh(DisplayID display) const = 0;
};

} // namespace halcyra::platform
