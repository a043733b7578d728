#include "SidecarCoreStandIn/SidecarDeviceClass.h"
#include "SidecarCoreStandIn/SidecarDisplayManagerClass.h"
#include "SimulatedMac/SimulatedWorld.h"
#include "SimulatedMac/VirtualDisplayFollower.h"

// Called by the simulated dynamic loader the first time a world loads this library, as a
// framework's classes become known when its image is loaded.
extern "C" __attribute__((visibility("default"))) void
halcyraSimulatedImageDidLoad(halcyra::sim::SimulatedWorld* world) {
    using namespace halcyra::sim;
    auto objects = std::make_shared<SidecarDeviceObjects>(world->sidecar());
    world->runtime().registerClass(SidecarDeviceObjects::makeClass(world->sidecar(), objects));
    world->runtime().registerClass(makeSidecarDisplayManagerClass(world->sidecar(), objects));
    followConnectionsWithVirtualDisplay(*world);
}
