// Stands for the SDK's <AppKit/NSStatusBarButton.h>. On a Mac the class descends from NSButton,
// NSControl and NSView; here it comes straight from NSObject and declares the methods of those
// classes that the backend calls.
#pragma once

#import <AppKit/NSCell.h>
#import <Foundation/Foundation.h>

@class NSImage;

struct HalcyraStandInStatusBarButton;

@interface NSStatusBarButton : NSObject {
@private
    struct HalcyraStandInStatusBarButton* standIn_;
}
// The button retains its image; nil removes it.
- (NSImage*)image;
- (void)setImage:(NSImage*)image;
- (NSCellImagePosition)imagePosition;
- (void)setImagePosition:(NSCellImagePosition)imagePosition;
- (NSString*)title;
- (void)setTitle:(NSString*)title;
// Nil when none was set.
- (NSString*)toolTip;
- (void)setToolTip:(NSString*)toolTip;
@end
