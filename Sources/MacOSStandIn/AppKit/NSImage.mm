#include "MacOSStandIn/Internal/AppKitWorld.h"
#include "MacOSStandIn/Internal/FoundationText.h"
#include "SimulatedMac/SimImage.h"
#include "SimulatedMac/SimulatedWorld.h"

#import <AppKit/NSImage.h>

struct HalcyraStandInImage {
    std::shared_ptr<halcyra::sim::SimImage> image;
};

@interface NSImage ()
- (instancetype)initWithWorldImage:(std::shared_ptr<halcyra::sim::SimImage>)image;
- (const std::shared_ptr<halcyra::sim::SimImage>&)worldImage;
@end

@implementation NSImage

+ (NSImage*)imageWithSystemSymbolName:(NSString*)name
             accessibilityDescription:(NSString*)description {
    // The world's symbol images decide which names exist, and whether symbols exist at all.
    auto image = std::static_pointer_cast<halcyra::sim::SimImage>(
        halcyra::sim::SimulatedWorld::current().symbolImages().imageWithSystemSymbolName(
            halcyra::standin::utf8Text(name), halcyra::standin::utf8Text(description)));
    if (!image) {
        return nil;
    }
    return [[[NSImage alloc] initWithWorldImage:std::move(image)] autorelease];
}

- (instancetype)initWithWorldImage:(std::shared_ptr<halcyra::sim::SimImage>)image {
    if ((self = [super init]) != nil) {
        standIn_ = new HalcyraStandInImage{std::move(image)};
    }
    return self;
}

- (void)dealloc {
    delete standIn_;
    [super dealloc];
}

- (const std::shared_ptr<halcyra::sim::SimImage>&)worldImage {
    return standIn_->image;
}

- (BOOL)isTemplate {
    return standIn_->image->isTemplate() ? YES : NO;
}

- (void)setTemplate:(BOOL)isTemplate {
    standIn_->image->setTemplate(isTemplate != NO);
}

- (NSString*)accessibilityDescription {
    const auto description = standIn_->image->accessibilityDescription();
    return description ? halcyra::standin::foundationString(*description) : nil;
}

@end

namespace halcyra::standin {

std::shared_ptr<sim::SimImage> worldImage(NSImage* image) {
    return image != nil ? [image worldImage] : nullptr;
}

} // namespace halcyra::standin
