// Stands for the SDK's <AppKit/NSStatusBar.h>.
#pragma once

#import <Foundation/Foundation.h>

@class NSStatusItem;

static const CGFloat NSVariableStatusItemLength = -1;
static const CGFloat NSSquareStatusItemLength = -2;

@interface NSStatusBar : NSObject
+ (NSStatusBar*)systemStatusBar;
// The bar does not retain the item: it leaves the bar when it is deallocated, or when removed.
- (NSStatusItem*)statusItemWithLength:(CGFloat)length;
- (void)removeStatusItem:(NSStatusItem*)item;
@end
