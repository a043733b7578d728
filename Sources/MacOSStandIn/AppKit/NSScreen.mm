// Screens as AppKit hands them out, read from the simulated Mac's screen list, and the
// application's screen-parameters notification, which AppKit posts in Foundation's default
// center whenever the screen configuration changes.

#include "MacOSStandIn/Internal/FoundationDictionary.h"
#include "Platform/SystemNotificationNames.h"
#include "SimulatedMac/SimulatedWorld.h"

#import <AppKit/NSScreen.h>
#include <string>
#include <variant>

// What +screens hands out: the values of one screen of the world when the list was read.
@interface HalcyraStandInScreen : NSScreen {
    NSDictionary* deviceDescription_;
    NSString* localizedName_;
}
- (instancetype)initWithScreen:(const halcyra::platform::ScreenList::Screen&)screen;
@end

namespace {

using halcyra::sim::SimulatedWorld;

// The world announces screen changes in its default center; AppKit posts them in Foundation's.
// Only that name: the world's default center carries the headset framework's notifications
// too, which its own stand-in repeats.
void repostScreenParameterChanges(SimulatedWorld& world) {
    world.defaultCenter().addPostListener([&world](const std::string& posted) {
        // A replaced world is inert; a late post from its threads concerns no one now.
        if (posted != halcyra::platform::screenParametersNotification ||
            &SimulatedWorld::current() != &world) {
            return;
        }
        @autoreleasepool {
            [[NSNotificationCenter defaultCenter]
                postNotificationName:[NSString stringWithUTF8String:posted.c_str()]
                              object:nil];
        }
    });
}

__attribute__((constructor)) void startScreenStandIn() {
    SimulatedWorld::addSetUpForEveryWorld(repostScreenParameterChanges);
}

} // namespace

@implementation NSScreen

+ (NSArray<NSScreen*>*)screens {
    NSMutableArray* screens = [NSMutableArray array];
    for (const auto& screen : SimulatedWorld::current().screens().screens()) {
        [screens addObject:[[[HalcyraStandInScreen alloc] initWithScreen:screen] autorelease]];
    }
    return screens;
}

- (NSDictionary<NSString*, id>*)deviceDescription {
    return nil;
}

- (NSString*)localizedName {
    return nil;
}

@end

@implementation HalcyraStandInScreen

- (instancetype)initWithScreen:(const halcyra::platform::ScreenList::Screen&)screen {
    if ((self = [super init]) != nil) {
        deviceDescription_ =
            [halcyra::standin::foundationDictionary(screen.deviceDescription) copy];
        localizedName_ = [[NSString alloc] initWithUTF8String:screen.localizedName.c_str()];
    }
    return self;
}

- (void)dealloc {
    [deviceDescription_ release];
    [localizedName_ release];
    [super dealloc];
}

- (NSDictionary<NSString*, id>*)deviceDescription {
    return [[deviceDescription_ retain] autorelease];
}

- (NSString*)localizedName {
    return [[localizedName_ retain] autorelease];
}

@end
