#include "SimulatedMac/SidecarWorld.h"
#include "SimulatedMac/SimNotificationCenter.h"
#include "SimulatedMac/SimScreens.h"

#import <Foundation/Foundation.h>
#include <mutex>

namespace {

using halcyra::sim::SidecarWorld;

// As on a Mac, the headset's display is on the screen list exactly while a device is connected.
void followConnectionsWithVirtualDisplay() {
    auto& world = SidecarWorld::shared();
    world.addConnectedObserver([&world](SidecarWorld::DeviceKey, bool) {
        // Each call re-reads the world under one lock, so the last one leaves the list right.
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

// The world announces its changes in the simulated default center; the real framework posts
// them in Foundation's, so that is where they are repeated, on the posting thread.
void repostWorldNotifications() {
    for (const char* name : {SidecarWorld::devicesChangedNotification,
                             SidecarWorld::connectedDevicesChangedNotification}) {
        halcyra::sim::SimNotificationCenter::defaultCenter().addObserver(
            name, halcyra::platform::NotificationCenter::Delivery::postingThread,
            [](const std::string& posted) {
                @autoreleasepool {
                    [[NSNotificationCenter defaultCenter]
                        postNotificationName:[NSString stringWithUTF8String:posted.c_str()]
                                      object:nil];
                }
            });
    }
}

// Runs when the library is loaded; the runtime registers the classes of the image by itself.
__attribute__((constructor)) void startSidecarCoreStandIn() {
    followConnectionsWithVirtualDisplay();
    repostWorldNotifications();
}

} // namespace
