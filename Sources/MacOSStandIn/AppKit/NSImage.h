// Stands for the SDK's <AppKit/NSImage.h>.
#pragma once

#import <Foundation/Foundation.h>

struct HalcyraStandInImage;

// Here every image is a system symbol image of the simulated Mac's world.
@interface NSImage : NSObject {
@private
    struct HalcyraStandInImage* standIn_;
}
// Nil when the system has no symbol of that name. The description may be nil.
+ (NSImage*)imageWithSystemSymbolName:(NSString*)name
             accessibilityDescription:(NSString*)description;
- (BOOL)isTemplate;
- (void)setTemplate:(BOOL)isTemplate;
// Nil when the image has none.
- (NSString*)accessibilityDescription;
@end
