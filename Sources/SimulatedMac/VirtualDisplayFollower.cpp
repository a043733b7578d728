#include "SimulatedMac/VirtualDisplayFollower.h"

#include "SimulatedMac/SimulatedWorld.h"

#include <memory>
#include <mutex>

namespace halcyra::sim {

namespace {

// Connections change on any thread. Each call re-reads the world under one lock, so the last
// call to run leaves the screen list matching the connections that exist then.
void matchScreensToConnections(SimulatedWorld& world, std::mutex& mutex) {
    std::lock_guard lock(mutex);
    if (world.sidecar().connectedDevices().empty()) {
        world.screens().removeVirtualDisplay();
    } else {
        world.screens().addVirtualDisplay();
    }
}

} // namespace

void followConnectionsWithVirtualDisplay(SimulatedWorld& world) {
    // Worlds are never destroyed, so the observer may hold this one by reference.
    auto mutex = std::make_shared<std::mutex>();
    world.sidecar().addConnectedObserver([&world, mutex](SidecarWorld::DeviceKey, bool) {
        matchScreensToConnections(world, *mutex);
    });
    // A headset connected before the framework was loaded (set up before the agent launched)
    // already shows its display. Screens set up by hand with no connection are left alone.
    if (!world.sidecar().connectedDevices().empty()) {
        matchScreensToConnections(world, *mutex);
    }
}

} // namespace halcyra::sim
