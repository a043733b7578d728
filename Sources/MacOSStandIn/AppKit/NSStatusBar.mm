#include "MacOSStandIn/Internal/AppKitWorld.h"
#include "SimulatedMac/SimStatusItem.h"
#include "SimulatedMac/SimulatedWorld.h"

#import <AppKit/NSStatusBar.h>
#import <AppKit/NSStatusItem.h>

@implementation NSStatusBar

+ (NSStatusBar*)systemStatusBar {
    // One for the process, never released, as the system's is. It keeps no state: every call
    // goes to the world of the moment's bar, which the control surface reads.
    static NSStatusBar* bar = [[NSStatusBar alloc] init];
    return bar;
}

- (NSStatusItem*)statusItemWithLength:(CGFloat)length {
    // The world's bar makes only its own kind of item.
    auto item = std::static_pointer_cast<halcyra::sim::SimStatusItem>(
        halcyra::sim::SimulatedWorld::current().statusBar().statusItemWithLength(length));
    return halcyra::standin::makeStatusItem(std::move(item));
}

- (void)removeStatusItem:(NSStatusItem*)item {
    if (const auto held = halcyra::standin::worldStatusItem(item)) {
        halcyra::sim::SimulatedWorld::current().statusBar().removeItem(*held);
    }
}

@end
