// Stands for the SDK's <AppKit/NSTextField.h>. On a Mac the class descends from NSControl, which
// declares the string value; here it comes straight from NSView.
#pragma once

#import <AppKit/NSView.h>
#import <Foundation/Foundation.h>

@interface NSTextField : NSView {
@private
    NSString* stringValue_;
    NSString* placeholderString_;
}
// The empty string until one is set.
- (NSString*)stringValue;
- (void)setStringValue:(NSString*)stringValue;
// Nil until one is set.
- (NSString*)placeholderString;
- (void)setPlaceholderString:(NSString*)placeholderString;
@end
