#include "MacPlatform/MacStatusBarButton.h"

#include "MacPlatform/AppKitText.h"
#include "MacPlatform/MacImage.h"

#import <AppKit/AppKit.h>

namespace halcyra::platform {

namespace {

NSStatusBarButton* button(void* object) {
    return static_cast<NSStatusBarButton*>(object);
}

using Position = StatusBarButton::ImagePosition;

struct PositionPair {
    Position port;
    NSCellImagePosition appKit;
};

// By name, so neither side's numbering is assumed.
constexpr PositionPair positions[] = {
    {Position::noImage, NSNoImage},
    {Position::imageOnly, NSImageOnly},
    {Position::imageLeft, NSImageLeft},
    {Position::imageRight, NSImageRight},
    {Position::imageBelow, NSImageBelow},
    {Position::imageAbove, NSImageAbove},
    {Position::imageOverlaps, NSImageOverlaps},
    {Position::imageLeading, NSImageLeading},
    {Position::imageTrailing, NSImageTrailing},
};

} // namespace

MacStatusBarButton::MacStatusBarButton(void* nsStatusBarButton)
    : button_([button(nsStatusBarButton) retain]) {}

MacStatusBarButton::~MacStatusBarButton() {
    @autoreleasepool {
        [button(button_) release];
    }
}

void MacStatusBarButton::setImage(std::shared_ptr<Image> image) {
    @autoreleasepool {
        const auto* macImage = dynamic_cast<const MacImage*>(image.get());
        [button(button_)
            setImage:macImage != nullptr ? static_cast<NSImage*>(macImage->nsImage()) : nil];
    }
}

std::shared_ptr<Image> MacStatusBarButton::image() const {
    @autoreleasepool {
        NSImage* shown = [button(button_) image];
        return shown != nil ? std::make_shared<MacImage>(shown) : nullptr;
    }
}

void MacStatusBarButton::setImagePosition(ImagePosition position) {
    for (const auto& pair : positions) {
        if (pair.port == position) {
            @autoreleasepool {
                [button(button_) setImagePosition:pair.appKit];
            }
            return;
        }
    }
}

StatusBarButton::ImagePosition MacStatusBarButton::imagePosition() const {
    NSCellImagePosition shown = NSNoImage;
    @autoreleasepool {
        shown = [button(button_) imagePosition];
    }
    for (const auto& pair : positions) {
        if (pair.appKit == shown) {
            return pair.port;
        }
    }
    return Position::noImage;
}

void MacStatusBarButton::setTitle(const std::string& title) {
    @autoreleasepool {
        [button(button_) setTitle:appKitString(title)];
    }
}

std::string MacStatusBarButton::title() const {
    @autoreleasepool {
        return utf8Text([button(button_) title]);
    }
}

void MacStatusBarButton::setToolTip(const std::string& toolTip) {
    @autoreleasepool {
        [button(button_) setToolTip:appKitString(toolTip)];
    }
}

std::string MacStatusBarButton::toolTip() const {
    @autoreleasepool {
        return utf8Text([button(button_) toolTip]);
    }
}

} // namespace halcyra::platform
