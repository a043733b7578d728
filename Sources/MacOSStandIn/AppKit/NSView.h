// Stands for the SDK's <AppKit/NSView.h>: a view as an alert's accessory. On a Mac the class
// descends from NSResponder; here it comes straight from NSObject and only keeps its frame.
#pragma once

#import <Foundation/Foundation.h>

@interface NSView : NSObject {
@private
    NSRect frame_;
}
- (instancetype)initWithFrame:(NSRect)frameRect;
- (NSRect)frame;
@end
