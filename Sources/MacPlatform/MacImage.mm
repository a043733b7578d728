#include "MacPlatform/MacImage.h"

#include "MacPlatform/AppKitText.h"

#import <AppKit/AppKit.h>

namespace halcyra::platform {

namespace {

NSImage* image(void* object) {
    return static_cast<NSImage*>(object);
}

} // namespace

MacImage::MacImage(void* nsImage) : image_([image(nsImage) retain]) {}

MacImage::~MacImage() {
    @autoreleasepool {
        [image(image_) release];
    }
}

void MacImage::setTemplate(bool isTemplate) {
    @autoreleasepool {
        [image(image_) setTemplate:isTemplate ? YES : NO];
    }
}

bool MacImage::isTemplate() const {
    @autoreleasepool {
        return [image(image_) isTemplate] != NO;
    }
}

std::optional<std::string> MacImage::accessibilityDescription() const {
    @autoreleasepool {
        NSString* description = [image(image_) accessibilityDescription];
        if (description == nil) {
            return std::nullopt;
        }
        return utf8Text(description);
    }
}

} // namespace halcyra::platform
