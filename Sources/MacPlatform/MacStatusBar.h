#pragma once

#include "Platform/StatusBar.h"

namespace halcyra::platform {

// The system status bar ([NSStatusBar systemStatusBar]). Its items are variable- or fixed-length
// NSStatusItems, each taken off the bar when the port's item goes. Main thread only.
class MacStatusBar final : public StatusBar {
public:
    // The process's one.
    static StatusBar& system();

    std::shared_ptr<StatusItem> statusItemWithLength(double length) override;

private:
    MacStatusBar() = default;
};

} // namespace halcyra::platform
