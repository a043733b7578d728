// Stands for the SDK's <AppKit/NSMenu.h>.
#pragma once

#import <Foundation/Foundation.h>

@class NSMenu;
@class NSMenuItem;

@protocol NSMenuDelegate <NSObject>
@optional
// Sent each time the menu is about to open, before it is shown.
- (void)menuNeedsUpdate:(NSMenu*)menu;
@end

struct HalcyraStandInMenu;

@interface NSMenu : NSObject {
@private
    struct HalcyraStandInMenu* standIn_;
}
- (instancetype)initWithTitle:(NSString*)title;
// The menu does not retain its delegate.
- (void)setDelegate:(id<NSMenuDelegate>)delegate;
// On by default.
- (BOOL)autoenablesItems;
- (void)setAutoenablesItems:(BOOL)autoenablesItems;
// The menu retains its items.
- (void)addItem:(NSMenuItem*)newItem;
- (void)removeAllItems;
- (NSInteger)numberOfItems;
// Raises NSRangeException when `index` is out of bounds.
- (NSMenuItem*)itemAtIndex:(NSInteger)index;
// Sends the item's action to its target; raises NSRangeException when `index` is out of bounds.
- (void)performActionForItemAtIndex:(NSInteger)index;
@end
