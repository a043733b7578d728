// Stands for the SDK's <AppKit/NSMenuItem.h>.
#pragma once

#import <AppKit/NSCell.h>
#import <AppKit/NSEvent.h>
#import <Foundation/Foundation.h>

struct HalcyraStandInMenuItem;

@interface NSMenuItem : NSObject {
@private
    struct HalcyraStandInMenuItem* standIn_;
}
+ (NSMenuItem*)separatorItem;
- (instancetype)initWithTitle:(NSString*)string
                       action:(SEL)selector
                keyEquivalent:(NSString*)charCode;
- (BOOL)isSeparatorItem;
- (NSString*)title;
- (void)setTitle:(NSString*)title;
// The item does not retain its target.
- (void)setTarget:(id)target;
- (SEL)action;
- (void)setAction:(SEL)action;
- (NSString*)keyEquivalent;
- (void)setKeyEquivalent:(NSString*)keyEquivalent;
// Command by default.
- (NSEventModifierFlags)keyEquivalentModifierMask;
- (void)setKeyEquivalentModifierMask:(NSEventModifierFlags)mask;
// Enabled by default.
- (BOOL)isEnabled;
- (void)setEnabled:(BOOL)enabled;
- (NSControlStateValue)state;
- (void)setState:(NSControlStateValue)state;
// Retained by the item.
- (void)setRepresentedObject:(id)representedObject;
@end
