/*
 * Makes a new Mac menu or alert on each call; menus have shared ownership, alerts a single owner.
 */
#include "MacPlatform/MacInterfaceFactory.h"

#include "MacPlatform/MacAlert.h"
#include "MacPlatform/MacMenu.h"

namespace halcyra::platform {

std::shared_ptr<Menu> MacInterfaceFactory::makeMenu() {
    return std::make_shared<MacMenu>();
}

std::unique_ptr<Alert> MacInterfaceFactory::makeAlert() {
    return std::make_unique<MacAlert>();
}

} // namespace halcyra::platform
