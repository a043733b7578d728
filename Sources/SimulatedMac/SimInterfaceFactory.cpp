/*
 * Creates a new menu or alert on each call and passes every alert the same SimAlerts.
 */
#include "SimulatedMac/SimInterfaceFactory.h"

#include "SimulatedMac/SimAlert.h"
#include "SimulatedMac/SimMenu.h"

namespace halcyra::sim {

std::shared_ptr<platform::Menu> SimInterfaceFactory::makeMenu() {
    return std::make_shared<SimMenu>();
}

std::unique_ptr<platform::Alert> SimInterfaceFactory::makeAlert() {
    return std::make_unique<SimAlert>(alerts_);
}

} // namespace halcyra::sim
