// Stands for the SDK's <AppKit/NSStatusItem.h>.
#pragma once

#import <Foundation/Foundation.h>

@class NSMenu;
@class NSStatusBarButton;

struct HalcyraStandInStatusItem;

@interface NSStatusItem : NSObject {
@private
    struct HalcyraStandInStatusItem* standIn_;
}
// Nil when the system gave the item no button.
- (NSStatusBarButton*)button;
// The item retains its menu; nil detaches it.
- (void)setMenu:(NSMenu*)menu;
@end
