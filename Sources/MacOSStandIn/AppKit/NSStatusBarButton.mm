#include "MacOSStandIn/Internal/AppKitWorld.h"
#include "MacOSStandIn/Internal/FoundationText.h"
#include "SimulatedMac/SimImage.h"
#include "SimulatedMac/SimStatusItem.h"

#import <AppKit/NSImage.h>
#import <AppKit/NSStatusBarButton.h>

struct HalcyraStandInStatusBarButton {
    // Weakly: the item owns the button, and a button kept past its item no longer shows anything.
    std::weak_ptr<halcyra::sim::SimStatusItem> item;
    NSImage* image = nil; // retained

    halcyra::sim::SimStatusBarButton* world() const {
        const auto held = item.lock();
        return held ? held->simButton() : nullptr;
    }
};

@interface NSStatusBarButton ()
- (instancetype)initWithWorldItem:(const std::shared_ptr<halcyra::sim::SimStatusItem>&)item;
@end

@implementation NSStatusBarButton

- (instancetype)initWithWorldItem:(const std::shared_ptr<halcyra::sim::SimStatusItem>&)item {
    if ((self = [super init]) != nil) {
        standIn_ = new HalcyraStandInStatusBarButton{};
        standIn_->item = item;
    }
    return self;
}

- (void)dealloc {
    [standIn_->image release];
    delete standIn_;
    [super dealloc];
}

- (NSImage*)image {
    return standIn_->image;
}

- (void)setImage:(NSImage*)image {
    [image retain];
    [standIn_->image release];
    standIn_->image = image;
    if (auto* world = standIn_->world()) {
        world->setImage(halcyra::standin::worldImage(image));
    }
}

- (NSCellImagePosition)imagePosition {
    auto* world = standIn_->world();
    return world != nullptr ? static_cast<NSCellImagePosition>(world->imagePosition()) : NSNoImage;
}

- (void)setImagePosition:(NSCellImagePosition)imagePosition {
    if (auto* world = standIn_->world()) {
        // The world numbers the positions as AppKit does.
        world->setImagePosition(
            static_cast<halcyra::platform::StatusBarButton::ImagePosition>(imagePosition));
    }
}

- (NSString*)title {
    auto* world = standIn_->world();
    return halcyra::standin::foundationString(world != nullptr ? world->title() : std::string());
}

- (void)setTitle:(NSString*)title {
    if (auto* world = standIn_->world()) {
        world->setTitle(halcyra::standin::utf8Text(title));
    }
}

- (NSString*)toolTip {
    // The world keeps no "none": an unset tooltip reads as the empty text here, nil on a Mac.
    auto* world = standIn_->world();
    return halcyra::standin::foundationString(world != nullptr ? world->toolTip() : std::string());
}

- (void)setToolTip:(NSString*)toolTip {
    if (auto* world = standIn_->world()) {
        world->setToolTip(halcyra::standin::utf8Text(toolTip));
    }
}

@end

namespace halcyra::standin {

NSStatusBarButton* makeStatusBarButton(const std::shared_ptr<sim::SimStatusItem>& item) {
    // Retained for the item, which owns its button.
    return [[NSStatusBarButton alloc] initWithWorldItem:item];
}

} // namespace halcyra::standin
