// A view keeps its frame; an alert reads the size of its accessory from it.

#import <AppKit/NSView.h>

@implementation NSView

- (instancetype)initWithFrame:(NSRect)frameRect {
    if ((self = [super init]) != nil) {
        frame_ = frameRect;
    }
    return self;
}

- (instancetype)init {
    return [self initWithFrame:NSMakeRect(0, 0, 0, 0)];
}

- (NSRect)frame {
    return frame_;
}

@end
