#pragma once

#include "Platform/InterfaceFactory.h"

namespace halcyra::sim {

class SimAlerts;

// Makes the simulated Mac's menus (SimMenu) and alerts (SimAlert).
class SimInterfaceFactory final : public platform::InterfaceFactory {
public:
    // Alerts are shown to the simulated user of `alerts`.
    explicit SimInterfaceFactory(SimAlerts& alerts) : alerts_(alerts) {}

    std::shared_ptr<platform::Menu> makeMenu() override;
    std::unique_ptr<platform::Alert> makeAlert() override;

private:
    SimAlerts& alerts_;
};

} // namespace halcyra::sim
