#pragma once

#include "Platform/StatusBar.h"

#include <memory>
#include <vector>

namespace halcyra::sim {

class SimStatusItem;

// The simulated Mac's menu bar, one per process. It holds its items weakly, as the system
// does: an item is in the bar while its owner keeps it. Main thread only.
class SimStatusBar final : public platform::StatusBar {
public:
    std::shared_ptr<platform::StatusItem> statusItemWithLength(double length) override;

    // The items in the bar, oldest first.
    std::vector<std::shared_ptr<SimStatusItem>> items() const;
    // The oldest item still in the bar, or null.
    std::shared_ptr<SimStatusItem> firstItem() const;
    // Takes an item off the bar while its owner still holds it (the OS stand-in's removal).
    void removeItem(const SimStatusItem& item);

    // Items made from now on have no button (a platform may give none); tests of that path.
    void setItemsHaveButtons(bool hasButtons) { itemsHaveButtons_ = hasButtons; }
    // Forgets every item and restores buttons (tests).
    void reset();

private:
    std::vector<std::weak_ptr<SimStatusItem>> items_;
    bool itemsHaveButtons_ = true;
};

} // namespace halcyra::sim
