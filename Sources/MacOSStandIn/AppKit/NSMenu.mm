#include "MacOSStandIn/Internal/AppKitWorld.h"
#include "SimulatedMac/SimMenu.h"

#import <AppKit/NSMenu.h>
#import <AppKit/NSMenuItem.h>

namespace {

// The world's menu asks this for its refresh as it opens (the control surface's `menu` and
// `click`), and it asks the menu's delegate. Owned by the menu; the world's menu holds it weakly.
class DelegateRelay final : public halcyra::platform::MenuDelegate {
public:
    explicit DelegateRelay(NSMenu* menu) : menu_(menu) {}

    void setDelegate(id<NSMenuDelegate> delegate) { delegate_ = delegate; }

    void menuNeedsUpdate(halcyra::platform::Menu&) override {
        @autoreleasepool {
            // Kept alive while the delegate runs: the menu's owner may let it go meanwhile.
            NSMenu* menu = [menu_ retain];
            id<NSMenuDelegate> delegate = delegate_;
            if (delegate != nil && [delegate respondsToSelector:@selector(menuNeedsUpdate:)]) {
                [delegate menuNeedsUpdate:menu];
            }
            [menu release];
        }
    }

private:
    NSMenu* menu_;                      // not retained: the menu owns this relay
    id<NSMenuDelegate> delegate_ = nil; // not retained, as AppKit holds it weakly
};

} // namespace

struct HalcyraStandInMenu {
    std::shared_ptr<halcyra::sim::SimMenu> menu = std::make_shared<halcyra::sim::SimMenu>();
    std::shared_ptr<DelegateRelay> relay;
    // The items, retained, in the world menu's order: the world holds only their entries.
    NSMutableArray* items = [[NSMutableArray alloc] init];
};

@interface NSMenu ()
- (const std::shared_ptr<halcyra::sim::SimMenu>&)worldMenu;
- (void)checkIndex:(NSInteger)index;
@end

@implementation NSMenu

- (instancetype)initWithTitle:(NSString*)title {
    (void)title; // nothing shows a menu's own title here
    if ((self = [super init]) != nil) {
        standIn_ = new HalcyraStandInMenu{};
        standIn_->relay = std::make_shared<DelegateRelay>(self);
    }
    return self;
}

- (void)dealloc {
    [standIn_->items release];
    delete standIn_;
    [super dealloc];
}

- (const std::shared_ptr<halcyra::sim::SimMenu>&)worldMenu {
    return standIn_->menu;
}

- (void)setDelegate:(id<NSMenuDelegate>)delegate {
    standIn_->relay->setDelegate(delegate);
    if (delegate != nil) {
        standIn_->menu->setDelegate(standIn_->relay);
    } else {
        standIn_->menu->setDelegate({});
    }
}

- (BOOL)autoenablesItems {
    return standIn_->menu->autoenablesItems() ? YES : NO;
}

- (void)setAutoenablesItems:(BOOL)autoenablesItems {
    standIn_->menu->setAutoenablesItems(autoenablesItems != NO);
}

- (void)addItem:(NSMenuItem*)newItem {
    [standIn_->items addObject:newItem];
    standIn_->menu->addItem(halcyra::standin::worldMenuItem(newItem));
}

- (void)removeAllItems {
    standIn_->menu->removeAllItems();
    [standIn_->items removeAllObjects];
}

- (NSInteger)numberOfItems {
    return static_cast<NSInteger>(standIn_->menu->numberOfItems());
}

- (void)checkIndex:(NSInteger)index {
    if (index < 0 || index >= [self numberOfItems]) {
        [NSException raise:NSRangeException
                    format:@"Menu item index %ld out of bounds (%ld items)",
                           static_cast<long>(index), static_cast<long>([self numberOfItems])];
    }
}

- (NSMenuItem*)itemAtIndex:(NSInteger)index {
    [self checkIndex:index];
    return [standIn_->items objectAtIndex:static_cast<NSUInteger>(index)];
}

- (void)performActionForItemAtIndex:(NSInteger)index {
    // Sent whether or not the item is enabled: AppKit validates items while it tracks the menu,
    // not here.
    halcyra::standin::sendMenuItemAction([self itemAtIndex:index]);
}

@end

namespace halcyra::standin {

std::shared_ptr<sim::SimMenu> worldMenu(NSMenu* menu) {
    return menu != nil ? [menu worldMenu] : nullptr;
}

} // namespace halcyra::standin
