#pragma once

#include "Platform/InterfaceFactory.h"

namespace halcyra::sim {

// Makes the simulated Mac's menus (SimMenu) and alerts (SimAlert).
class SimInterfaceFactory final : public platform::InterfaceFactory {
public:
    std::shared_ptr<platform::Menu> makeMenu() override;
    std::unique_ptr<platform::Alert> makeAlert() override;
};

} // namespace halcyra::sim
