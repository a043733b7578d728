#include "SimulatedMac/SidecarWorld.h"
#include "SimulatedMac/SimNotificationCenter.h"
#include "SimulatedMac/VirtualDisplayFollower.h"

#import <Foundation/Foundation.h>

namespace {

using halcyra::sim::SidecarWorld;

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
    halcyra::sim::followConnectionsWithVirtualDisplay();
    repostWorldNotifications();
}

} // namespace
