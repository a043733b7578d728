// The workspace over the simulated Mac's: reveals are recorded in the world's file viewer, and
// what the world posts in its workspace center (sleep, wake, session switches) is posted again in
// the workspace's own Foundation center, where a Mac's workspace posts it.

#include "SimulatedMac/SimulatedWorld.h"

#import <AppKit/NSWorkspace.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using halcyra::sim::SimulatedWorld;

// Made at first use and kept for the process, as the system keeps its own.
NSNotificationCenter* workspaceNotificationCenter() {
    static NSNotificationCenter* const center = [[NSNotificationCenter alloc] init];
    return center;
}

void repostWorkspaceNotifications(SimulatedWorld& world) {
    world.workspaceCenter().addPostListener([&world](const std::string& posted) {
        // A replaced world is inert; a late post from its threads concerns no one now.
        if (&SimulatedWorld::current() != &world) {
            return;
        }
        @autoreleasepool {
            [workspaceNotificationCenter()
                postNotificationName:[NSString stringWithUTF8String:posted.c_str()]
                              object:[NSWorkspace sharedWorkspace]];
        }
    });
}

__attribute__((constructor)) void startWorkspaceStandIn() {
    SimulatedWorld::addSetUpForEveryWorld(repostWorkspaceNotifications);
}

} // namespace

@implementation NSWorkspace

+ (NSWorkspace*)sharedWorkspace {
    static NSWorkspace* const workspace = [[NSWorkspace alloc] init];
    return workspace;
}

- (NSNotificationCenter*)notificationCenter {
    return workspaceNotificationCenter();
}

- (void)activateFileViewerSelectingURLs:(NSArray<NSURL*>*)fileURLs {
    // The file viewer shows files only; anything that is not a file URL is passed over.
    std::vector<std::filesystem::path> files;
    for (id url in fileURLs) {
        if ([url isKindOfClass:[NSURL class]] && [url isFileURL]) {
            files.emplace_back([[[url absoluteURL] path] fileSystemRepresentation]);
        }
    }
    SimulatedWorld::current().workspace().activateFileViewerSelectingURLs(files);
}

@end
