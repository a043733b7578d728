// Stands for the SDK's <AppKit/NSAlert.h>.
#pragma once

#import <AppKit/NSApplication.h>
#import <AppKit/NSView.h>
#import <Foundation/Foundation.h>

@class NSButton;

static const NSModalResponse NSAlertFirstButtonReturn = 1000;
static const NSModalResponse NSAlertSecondButtonReturn = 1001;
static const NSModalResponse NSAlertThirdButtonReturn = 1002;

struct HalcyraStandInAlert;

// The stand-in shows itself to the simulated world's user (its alerts): runModal runs NSRunLoop
// in the modal-panel mode until the user's answer comes, or NSModalResponseAbort once the
// application terminates. A text field as the accessory view is what the user types into.
@interface NSAlert : NSObject {
@private
    struct HalcyraStandInAlert* standIn_;
}
- (void)setMessageText:(NSString*)messageText;
- (void)setInformativeText:(NSString*)informativeText;
// The stand-in makes no button object and returns nil.
- (NSButton*)addButtonWithTitle:(NSString*)title;
// Retained; nil removes it.
- (void)setAccessoryView:(NSView*)accessoryView;
- (NSModalResponse)runModal;
@end
