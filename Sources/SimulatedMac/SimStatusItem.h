#pragma once

#include "Platform/StatusItem.h"
#include "SimulatedMac/SimStatusBarButton.h"

#include <memory>

namespace halcyra::sim {

class SimMenu;

// A status item on the simulated Mac. click() is what the user's click does: it opens the
// attached menu (its delegate fills it first) and returns it, or null when no menu is attached.
class SimStatusItem final : public platform::StatusItem {
public:
    SimStatusItem(double length, bool hasButton);

    platform::StatusBarButton* button() override { return button_.get(); }
    void setMenu(std::shared_ptr<platform::Menu> menu) override { menu_ = std::move(menu); }
    std::shared_ptr<platform::Menu> menu() const override { return menu_; }

    double length() const { return length_; }
    SimStatusBarButton* simButton() const { return button_.get(); }
    std::shared_ptr<SimMenu> click();

private:
    double length_;
    std::unique_ptr<SimStatusBarButton> button_;
    std::shared_ptr<platform::Menu> menu_;
};

} // namespace halcyra::sim
