#include "SimulatedMac/VirtualDisplayFollower.h"

#include "SimulatedMac/SidecarWorld.h"
#include "SimulatedMac/SimScreens.h"

#include <mutex>

namespace halcyra::sim {

void followConnectionsWithVirtualDisplay() {
    auto& world = SidecarWorld::shared();
    world.addConnectedObserver([&world](SidecarWorld::DeviceKey, bool) {
        // Connections change on any thread. Each call re-reads the world under one lock, so the
        // last call to run leaves the screen list matching the connections that exist then.
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        auto& screens = SimScreens::shared();
        if (world.connectedDevices().empty()) {
            screens.removeVirtualDisplay();
        } else {
            screens.addVirtualDisplay();
        }
    });
}

} // namespace halcyra::sim
