#include "SimulatedMac/VirtualDisplayFollower.h"

#include "SimulatedMac/SidecarWorld.h"
#include "SimulatedMac/SimScreens.h"

#include <mutex>

namespace halcyra::sim {

namespace {

// Connections change on any thread. Each call re-reads the world under one lock, so the last
// call to run leaves the screen list matching the connections that exist then.
void matchScreensToConnections() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto& screens = SimScreens::shared();
    if (SidecarWorld::shared().connectedDevices().empty()) {
        screens.removeVirtualDisplay();
    } else {
        screens.addVirtualDisplay();
    }
}

} // namespace

void followConnectionsWithVirtualDisplay() {
    SidecarWorld::shared().addConnectedObserver(
        [](SidecarWorld::DeviceKey, bool) { matchScreensToConnections(); });
    // A headset connected before the framework was loaded (set up before the agent launched)
    // already shows its display. Screens set up by hand with no connection are left alone.
    if (!SidecarWorld::shared().connectedDevices().empty()) {
        matchScreensToConnections();
    }
}

} // namespace halcyra::sim
