#pragma once

#include "Platform/ScreenList.h"

namespace halcyra::platform {

// The screen-list port over [NSScreen screens] (each screen's device description and localized
// name) and CoreGraphics' display queries. A device description the system hands back in a form
// the port cannot hold (not a dictionary keyed by text) reads as an empty one. The
// screen-parameters notification comes through the application's default center,
// MacNotificationCenter::defaultCenter(). Main thread, as AppKit's screens are.
class MacScreenList final : public ScreenList {
public:
    std::vector<Screen> screens() const override;
    bool displayIsBuiltin(DisplayID display) const override;
    std::size_t displayPixelsWide(DisplayID display) const override;
    std::size_t displayPixelsHigh(DisplayID display) const override;
};

} // namespace halcyra::platform
