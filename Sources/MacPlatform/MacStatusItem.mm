#include "MacPlatform/MacStatusItem.h"

#include "MacPlatform/MacMenu.h"
#include "MacPlatform/MacStatusBarButton.h"

#import <AppKit/AppKit.h>

namespace halcyra::platform {

namespace {

NSStatusItem* statusItem(void* object) {
    return static_cast<NSStatusItem*>(object);
}

} // namespace

MacStatusItem::MacStatusItem(void* nsStatusItem) : item_([statusItem(nsStatusItem) retain]) {
    @autoreleasepool {
        if (NSStatusBarButton* button = [statusItem(item_) button]) {
            button_ = std::make_unique<MacStatusBarButton>(button);
        }
    }
}

MacStatusItem::~MacStatusItem() {
    @autoreleasepool {
        button_.reset();
        [[NSStatusBar systemStatusBar] removeStatusItem:statusItem(item_)];
        [statusItem(item_) release];
    }
}

StatusBarButton* MacStatusItem::button() {
    return button_.get();
}

void MacStatusItem::setMenu(std::shared_ptr<Menu> menu) {
    @autoreleasepool {
        auto* macMenu = dynamic_cast<MacMenu*>(menu.get());
        [statusItem(item_)
            setMenu:macMenu != nullptr ? static_cast<NSMenu*>(macMenu->nsMenu()) : nil];
        // Held after AppKit has the new one, so the old menu goes only once it is detached.
        menu_ = macMenu != nullptr ? std::move(menu) : nullptr;
    }
}

} // namespace halcyra::platform
