#include "SidecarCoreStandIn/SidecarDeviceClass.h"
#include "SidecarCoreStandIn/SidecarDisplayManagerClass.h"
#include "SimulatedMac/SidecarWorld.h"
#include "SimulatedMac/SimRuntime.h"
#include "SimulatedMac/VirtualDisplayFollower.h"

namespace {

// Runs when the library is loaded, as a framework's classes become known when its image is.
__attribute__((constructor)) void registerSidecarCoreClasses() {
    auto& runtime = halcyra::sim::SimRuntime::shared();
    runtime.registerClass(halcyra::sim::makeSidecarDeviceClass());
    runtime.registerClass(halcyra::sim::makeSidecarDisplayManagerClass());
    halcyra::sim::followConnectionsWithVirtualDisplay();
}

} // namespace
