#pragma once

#include "Platform/InterfaceFactory.h"

namespace halcyra::platform {

// Fresh menus over NSMenu and alerts over NSAlert (MacMenu, MacAlert). Main thread only.
class MacInterfaceFactory final : public InterfaceFactory {
public:
    std::shared_ptr<Menu> makeMenu() override;
    std::unique_ptr<Alert> makeAlert() override;
};

} // namespace halcyra::platform
