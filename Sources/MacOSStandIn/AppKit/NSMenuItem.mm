#include "MacOSStandIn/Internal/AppKitWorld.h"
#include "MacOSStandIn/Internal/FoundationText.h"
#include "SimulatedMac/SimMenuItem.h"

#import <AppKit/NSMenuItem.h>

namespace {

// What the world's entry reaches the item through: the entry may outlive the item (the control
// surface holds the menu's entries while it answers), so it holds this weakly.
struct ItemLink {
    NSMenuItem* item; // not retained: the item owns the link
};

} // namespace

struct HalcyraStandInMenuItem {
    std::shared_ptr<halcyra::sim::SimMenuItem> entry;
    std::shared_ptr<ItemLink> link;
    SEL action = nullptr;
    id target = nil;            // not retained, as AppKit holds it weakly
    id representedObject = nil; // retained
    NSEventModifierFlags keyEquivalentModifierMask = NSEventModifierFlagCommand;
};

@interface NSMenuItem ()
- (instancetype)initWithWorldEntry:(std::shared_ptr<halcyra::sim::SimMenuItem>)entry;
- (const std::shared_ptr<halcyra::sim::SimMenuItem>&)worldEntry;
- (void)sendAction;
@end

@implementation NSMenuItem

+ (NSMenuItem*)separatorItem {
    return [[[NSMenuItem alloc] initWithWorldEntry:halcyra::sim::SimMenuItem::separator()]
        autorelease];
}

- (instancetype)initWithTitle:(NSString*)string
                       action:(SEL)selector
                keyEquivalent:(NSString*)charCode {
    self = [self initWithWorldEntry:std::make_shared<halcyra::sim::SimMenuItem>(
                                        halcyra::standin::utf8Text(string),
                                        halcyra::sim::SimMenuItem::Action{},
                                        halcyra::standin::utf8Text(charCode))];
    if (self != nil) {
        [self setAction:selector];
    }
    return self;
}

- (instancetype)initWithWorldEntry:(std::shared_ptr<halcyra::sim::SimMenuItem>)entry {
    if ((self = [super init]) != nil) {
        standIn_ = new HalcyraStandInMenuItem{};
        standIn_->entry = std::move(entry);
        standIn_->link = std::make_shared<ItemLink>(ItemLink{self});
    }
    return self;
}

- (void)dealloc {
    [standIn_->representedObject release];
    delete standIn_;
    [super dealloc];
}

- (const std::shared_ptr<halcyra::sim::SimMenuItem>&)worldEntry {
    return standIn_->entry;
}

- (BOOL)isSeparatorItem {
    return standIn_->entry->isSeparatorItem() ? YES : NO;
}

- (NSString*)title {
    return halcyra::standin::foundationString(standIn_->entry->title());
}

- (void)setTitle:(NSString*)title {
    standIn_->entry->setTitle(halcyra::standin::utf8Text(title));
}

- (void)setTarget:(id)target {
    standIn_->target = target;
}

- (SEL)action {
    return standIn_->action;
}

- (void)setAction:(SEL)action {
    // A separator keeps no action, as the world's separator entry does.
    if (standIn_->entry->isSeparatorItem()) {
        return;
    }
    standIn_->action = action;
    if (action == nullptr) {
        standIn_->entry->setAction({});
        return;
    }
    // A pick of the world's entry (the control surface's click) sends the action as AppKit does.
    standIn_->entry->setAction([link = std::weak_ptr<ItemLink>(standIn_->link)] {
        if (const auto held = link.lock()) {
            [held->item sendAction];
        }
    });
}

- (void)sendAction {
    // The item is kept while its action runs (it may empty the menu that holds it); the target is
    // not: AppKit holds it weakly and promises nothing more.
    NSMenuItem* item = [self retain];
    id target = standIn_->target;
    const SEL action = standIn_->action;
    // No responder chain here: an item without a target sends its action nowhere.
    if (target != nil && action != nullptr && [target respondsToSelector:action]) {
        [target performSelector:action withObject:item];
    }
    [item release];
}

- (NSString*)keyEquivalent {
    return halcyra::standin::foundationString(standIn_->entry->keyEquivalent());
}

- (void)setKeyEquivalent:(NSString*)keyEquivalent {
    standIn_->entry->setKeyEquivalent(halcyra::standin::utf8Text(keyEquivalent));
}

- (NSEventModifierFlags)keyEquivalentModifierMask {
    return standIn_->keyEquivalentModifierMask;
}

- (void)setKeyEquivalentModifierMask:(NSEventModifierFlags)mask {
    standIn_->keyEquivalentModifierMask = mask;
}

- (BOOL)isEnabled {
    return standIn_->entry->isEnabled() ? YES : NO;
}

- (void)setEnabled:(BOOL)enabled {
    standIn_->entry->setEnabled(enabled != NO);
}

- (NSControlStateValue)state {
    return static_cast<NSControlStateValue>(standIn_->entry->state());
}

- (void)setState:(NSControlStateValue)state {
    // The world numbers the states as AppKit does.
    standIn_->entry->setState(static_cast<halcyra::sim::SimMenuItem::State>(state));
}

- (void)setRepresentedObject:(id)representedObject {
    [representedObject retain];
    [standIn_->representedObject release];
    standIn_->representedObject = representedObject;
}

@end

namespace halcyra::standin {

std::shared_ptr<sim::SimMenuItem> worldMenuItem(NSMenuItem* item) {
    return item != nil ? [item worldEntry] : nullptr;
}

void sendMenuItemAction(NSMenuItem* item) {
    [item sendAction];
}

} // namespace halcyra::standin
