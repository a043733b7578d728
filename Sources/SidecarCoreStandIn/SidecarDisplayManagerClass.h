#pragma once

#include <memory>

namespace halcyra::sim {

class SidecarDeviceObjects;
class SidecarWorld;
class SimClass;
// The framework's SidecarDisplayManager class of `world`, with its one shared manager.
std::shared_ptr<SimClass>
makeSidecarDisplayManagerClass(SidecarWorld& world,
                               const std::shared_ptr<SidecarDeviceObjects>& objects);

} // namespace halcyra::sim
