#include "MacOSStandIn/Internal/AppKitWorld.h"
#include "SimulatedMac/SimMenu.h"
#include "SimulatedMac/SimStatusItem.h"

#import <AppKit/NSMenu.h>
#import <AppKit/NSStatusBarButton.h>
#import <AppKit/NSStatusItem.h>

struct HalcyraStandInStatusItem {
    // The world's bar holds the item weakly: it is in the bar while this object lives.
    std::shared_ptr<halcyra::sim::SimStatusItem> item;
    NSStatusBarButton* button = nil; // retained; nil when the world's item has none
    NSMenu* menu = nil;              // retained
};

@interface NSStatusItem ()
- (instancetype)initWithWorldItem:(std::shared_ptr<halcyra::sim::SimStatusItem>)item;
- (const std::shared_ptr<halcyra::sim::SimStatusItem>&)worldItem;
@end

@implementation NSStatusItem

- (instancetype)initWithWorldItem:(std::shared_ptr<halcyra::sim::SimStatusItem>)item {
    if ((self = [super init]) != nil) {
        standIn_ = new HalcyraStandInStatusItem{};
        standIn_->item = std::move(item);
        if (standIn_->item->simButton() != nullptr) {
            standIn_->button = halcyra::standin::makeStatusBarButton(standIn_->item);
        }
    }
    return self;
}

- (void)dealloc {
    [standIn_->button release];
    [standIn_->menu release];
    delete standIn_;
    [super dealloc];
}

- (const std::shared_ptr<halcyra::sim::SimStatusItem>&)worldItem {
    return standIn_->item;
}

- (NSStatusBarButton*)button {
    return standIn_->button;
}

- (void)setMenu:(NSMenu*)menu {
    [menu retain];
    [standIn_->menu release];
    standIn_->menu = menu;
    // The world's item opens the world's menu on a click, which asks this menu's delegate.
    standIn_->item->setMenu(halcyra::standin::worldMenu(menu));
}

@end

namespace halcyra::standin {

NSStatusItem* makeStatusItem(std::shared_ptr<sim::SimStatusItem> item) {
    return [[[NSStatusItem alloc] initWithWorldItem:std::move(item)] autorelease];
}

std::shared_ptr<sim::SimStatusItem> worldStatusItem(NSStatusItem* item) {
    return item != nil ? [item worldItem] : nullptr;
}

} // namespace halcyra::standin
