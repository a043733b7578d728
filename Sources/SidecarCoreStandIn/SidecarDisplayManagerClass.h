#pragma once

#include <memory>

namespace halcyra::sim {

class SimClass;
// The framework's SidecarDisplayManager class, with its one shared manager.
std::shared_ptr<SimClass> makeSidecarDisplayManagerClass();

} // namespace halcyra::sim
