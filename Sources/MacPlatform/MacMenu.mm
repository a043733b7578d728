#include "MacPlatform/MacMenu.h"

#include "MacPlatform/AppKitText.h"
#include "MacPlatform/CallbackBoundary.h"
#include "MacPlatform/MacMenuItem.h"

#import <AppKit/AppKit.h>

// The NSMenu's delegate: AppKit asks it to bring the menu up to date each time it opens.
@interface HalcyraMenuDelegateRelay : NSObject <NSMenuDelegate> {
@public
    halcyra::platform::MacMenu* owner_;                        // not retained: owns this
    std::weak_ptr<halcyra::platform::MenuDelegate>* delegate_; // C++ state, deleted in -dealloc
}
@end

@implementation HalcyraMenuDelegateRelay

- (instancetype)init {
    if ((self = [super init]) != nil) {
        delegate_ = new std::weak_ptr<halcyra::platform::MenuDelegate>();
    }
    return self;
}

- (void)dealloc {
    delete delegate_;
    [super dealloc];
}

- (void)menuNeedsUpdate:(NSMenu*)menu {
    (void)menu;
    @autoreleasepool {
        // Called by AppKit: nothing may unwind into it.
        halcyra::platform::runContained([self] {
            if (owner_ == nullptr) {
                return;
            }
            if (const auto delegate = delegate_->lock()) {
                delegate->menuNeedsUpdate(*owner_);
            }
        });
    }
}

@end

namespace halcyra::platform {

namespace {

NSMenu* appKitMenu(void* object) {
    return static_cast<NSMenu*>(object);
}

HalcyraMenuDelegateRelay* relay(void* object) {
    return static_cast<HalcyraMenuDelegateRelay*>(object);
}

} // namespace

MacMenu::MacMenu()
    : menu_([[NSMenu alloc] initWithTitle:@""]),
      delegate_([[HalcyraMenuDelegateRelay alloc] init]) {
    @autoreleasepool {
        relay(delegate_)->owner_ = this;
        [appKitMenu(menu_) setDelegate:relay(delegate_)];
    }
}

MacMenu::~MacMenu() {
    @autoreleasepool {
        // AppKit may keep the menu (a status item showing it); it must not reach us any more.
        [appKitMenu(menu_) setDelegate:nil];
        relay(delegate_)->owner_ = nullptr;
        [relay(delegate_) release];
        [appKitMenu(menu_) release];
    }
}

void MacMenu::setDelegate(std::weak_ptr<MenuDelegate> delegate) {
    *relay(delegate_)->delegate_ = std::move(delegate);
}

void MacMenu::setAutoenablesItems(bool autoenablesItems) {
    @autoreleasepool {
        [appKitMenu(menu_) setAutoenablesItems:autoenablesItems ? YES : NO];
    }
}

bool MacMenu::autoenablesItems() const {
    @autoreleasepool {
        return [appKitMenu(menu_) autoenablesItems] != NO;
    }
}

std::shared_ptr<MenuItem> MacMenu::addItemWithTitle(const std::string& title,
                                                    MenuItem::Action action,
                                                    const std::string& keyEquivalent) {
    @autoreleasepool {
        NSMenuItem* item = [[NSMenuItem alloc] initWithTitle:appKitString(title)
                                                      action:nullptr
                                               keyEquivalent:@""];
        auto entry = std::make_shared<MacMenuItem>(item);
        [item release];
        entry->setAction(std::move(action));
        entry->setKeyEquivalent(keyEquivalent);
        [appKitMenu(menu_) addItem:item];
        return entry;
    }
}

void MacMenu::addSeparatorItem() {
    @autoreleasepool {
        [appKitMenu(menu_) addItem:[NSMenuItem separatorItem]];
    }
}

void MacMenu::removeAllItems() {
    @autoreleasepool {
        [appKitMenu(menu_) removeAllItems];
    }
}

std::size_t MacMenu::numberOfItems() const {
    @autoreleasepool {
        const NSInteger count = [appKitMenu(menu_) numberOfItems];
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }
}

std::shared_ptr<MenuItem> MacMenu::itemAtIndex(std::size_t index) const {
    // AppKit raises for an index out of bounds.
    if (index >= numberOfItems()) {
        return nullptr;
    }
    @autoreleasepool {
        return std::make_shared<MacMenuItem>(
            [appKitMenu(menu_) itemAtIndex:static_cast<NSInteger>(index)]);
    }
}

void MacMenu::performActionForItemAtIndex(std::size_t index) {
    if (index >= numberOfItems()) {
        return;
    }
    @autoreleasepool {
        NSMenu* menu = appKitMenu(menu_);
        NSMenuItem* item = [menu itemAtIndex:static_cast<NSInteger>(index)];
        // AppKit sends the action without validating the item here; a click on a disabled entry
        // does nothing, and so does this.
        if ([item isEnabled] == NO || [item action] == nullptr) {
            return;
        }
        [menu performActionForItemAtIndex:static_cast<NSInteger>(index)];
    }
}

} // namespace halcyra::platform
