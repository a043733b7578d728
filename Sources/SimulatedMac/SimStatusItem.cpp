#include "SimulatedMac/SimStatusItem.h"

#include "SimulatedMac/SimMenu.h"

namespace halcyra::sim {

SimStatusItem::SimStatusItem(double length, bool hasButton)
    : length_(length), button_(hasButton ? std::make_unique<SimStatusBarButton>() : nullptr) {}

std::shared_ptr<SimMenu> SimStatusItem::click() {
    // Menus attached here come from the simulated factory; another kind cannot be opened.
    auto menu = std::dynamic_pointer_cast<SimMenu>(menu_);
    if (menu) {
        menu->open();
    }
    return menu;
}

} // namespace halcyra::sim
