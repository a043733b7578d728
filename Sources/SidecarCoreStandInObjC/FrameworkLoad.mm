#include "SimulatedMac/SimulatedWorld.h"
#include "SimulatedMac/VirtualDisplayFollower.h"

#import <Foundation/Foundation.h>

namespace {

using halcyra::sim::SidecarWorld;
using halcyra::sim::SimulatedWorld;

// The world announces its changes in the simulated default center; the real framework posts
// them in Foundation's, so that is where they are repeated, on the posting thread.
void repostWorldNotifications(SimulatedWorld& world) {
    world.sidecar().addAnnouncementObserver([](const std::string& posted) {
        @autoreleasepool {
            [[NSNotificationCenter defaultCenter]
                postNotificationName:[NSString stringWithUTF8String:posted.c_str()]
                              object:nil];
        }
    });
}

// Runs when the library is loaded; the runtime registers the classes of the image by itself
// and keeps them for the rest of the process, so every later world sees them loaded too.
__attribute__((constructor)) void startSidecarCoreStandIn() {
    SimulatedWorld::addSetUpForEveryWorld([](SimulatedWorld& world) {
        halcyra::sim::followConnectionsWithVirtualDisplay(world);
        repostWorldNotifications(world);
    });
}

} // namespace
