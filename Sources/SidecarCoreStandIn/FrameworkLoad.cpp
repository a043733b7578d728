#include "SidecarCoreStandIn/SidecarDeviceClass.h"
#include "SidecarCoreStandIn/SidecarDisplayManagerClass.h"
#include "SimulatedMac/SidecarWorld.h"
#include "SimulatedMac/SimRuntime.h"
#include "SimulatedMac/SimScreens.h"

#include <mutex>

namespace {

// As on a Mac, the headset's display is on the screen list exactly while a device is connected.
void followConnectionsWithVirtualDisplay() {
    auto& world = halcyra::sim::SidecarWorld::shared();
    world.addConnectedObserver([&world](halcyra::sim::SidecarWorld::DeviceKey, bool) {
        // Connections change on any thread. Each call re-reads the world under one lock, so the
        // last call to run leaves the screen list matching the connections that exist then.
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        auto& screens = halcyra::sim::SimScreens::shared();
        if (world.connectedDevices().empty()) {
            screens.removeVirtualDisplay();
        } else {
            screens.addVirtualDisplay();
        }
    });
}

// Runs when the library is loaded, as a framework's classes become known when its image is.
__attribute__((constructor)) void registerSidecarCoreClasses() {
    auto& runtime = halcyra::sim::SimRuntime::shared();
    runtime.registerClass(halcyra::sim::makeSidecarDeviceClass());
    runtime.registerClass(halcyra::sim::makeSidecarDisplayManagerClass());
    followConnectionsWithVirtualDisplay();
}

} // namespace
