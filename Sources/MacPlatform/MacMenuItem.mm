#include "MacPlatform/MacMenuItem.h"

#include "MacPlatform/AppKitText.h"
#include "MacPlatform/CallbackBoundary.h"

#import <AppKit/AppKit.h>

// An item's target: the item sends it performMenuItemAction: when the user picks the item.
@interface HalcyraMenuItemTarget : NSObject {
@public
    halcyra::platform::MenuItem::Action* action_; // C++ state, deleted in -dealloc
}
- (void)performMenuItemAction:(id)sender;
@end

@implementation HalcyraMenuItemTarget

- (void)dealloc {
    delete action_;
    [super dealloc];
}

- (void)performMenuItemAction:(id)sender {
    (void)sender;
    @autoreleasepool {
        // A copy: the action may empty the menu, which releases this target while it runs.
        const halcyra::platform::MenuItem::Action action = *action_;
        // Called by AppKit: nothing may unwind into it.
        halcyra::platform::runContained(action);
    }
}

@end

namespace halcyra::platform {

namespace {

NSMenuItem* menuItem(void* object) {
    return static_cast<NSMenuItem*>(object);
}

} // namespace

MacMenuItem::MacMenuItem(void* nsMenuItem) : item_([menuItem(nsMenuItem) retain]) {}

MacMenuItem::~MacMenuItem() {
    @autoreleasepool {
        [menuItem(item_) release];
    }
}

bool MacMenuItem::isSeparatorItem() const {
    @autoreleasepool {
        return [menuItem(item_) isSeparatorItem] != NO;
    }
}

void MacMenuItem::setTitle(const std::string& title) {
    if (isSeparatorItem()) {
        return;
    }
    @autoreleasepool {
        [menuItem(item_) setTitle:appKitString(title)];
    }
}

std::string MacMenuItem::title() const {
    @autoreleasepool {
        return utf8Text([menuItem(item_) title]);
    }
}

void MacMenuItem::setAction(Action action) {
    if (isSeparatorItem()) {
        return;
    }
    @autoreleasepool {
        NSMenuItem* item = menuItem(item_);
        if (!action) {
            [item setAction:nullptr];
            [item setTarget:nil];
            [item setRepresentedObject:nil];
            return;
        }
        HalcyraMenuItemTarget* target = [[HalcyraMenuItemTarget alloc] init];
        target->action_ = new Action(std::move(action));
        // The item keeps the target; the one it replaces goes with the item's reference.
        [item setRepresentedObject:target];
        [item setTarget:target];
        [item setAction:@selector(performMenuItemAction:)];
        [target release];
    }
}

bool MacMenuItem::hasAction() const {
    @autoreleasepool {
        return [menuItem(item_) action] != nullptr;
    }
}

void MacMenuItem::setKeyEquivalent(const std::string& keyEquivalent) {
    if (isSeparatorItem()) {
        return;
    }
    @autoreleasepool {
        [menuItem(item_) setKeyEquivalent:appKitString(keyEquivalent)];
        [menuItem(item_) setKeyEquivalentModifierMask:NSEventModifierFlagCommand];
    }
}

std::string MacMenuItem::keyEquivalent() const {
    @autoreleasepool {
        return utf8Text([menuItem(item_) keyEquivalent]);
    }
}

void MacMenuItem::setEnabled(bool enabled) {
    @autoreleasepool {
        [menuItem(item_) setEnabled:enabled ? YES : NO];
    }
}

bool MacMenuItem::isEnabled() const {
    @autoreleasepool {
        return [menuItem(item_) isEnabled] != NO;
    }
}

void MacMenuItem::setState(State state) {
    if (isSeparatorItem()) {
        return;
    }
    NSControlStateValue value = NSControlStateValueOff;
    switch (state) {
    case State::on:
        value = NSControlStateValueOn;
        break;
    case State::mixed:
        value = NSControlStateValueMixed;
        break;
    case State::off:
        break;
    }
    @autoreleasepool {
        [menuItem(item_) setState:value];
    }
}

MenuItem::State MacMenuItem::state() const {
    NSControlStateValue value = NSControlStateValueOff;
    @autoreleasepool {
        value = [menuItem(item_) state];
    }
    if (value == NSControlStateValueOn) {
        return State::on;
    }
    if (value == NSControlStateValueMixed) {
        return State::mixed;
    }
    return State::off;
}

} // namespace halcyra::platform
