// Stands for the SDK's <AppKit/NSApplication.h>. On a Mac the class descends from NSResponder;
// here it comes straight from NSObject.
#pragma once

#import <AppKit/NSRunningApplication.h>
#import <Foundation/Foundation.h>

// What a modal session ended with; an alert's buttons give NSAlertFirstButtonReturn and on.
typedef NSInteger NSModalResponse;
static const NSModalResponse NSModalResponseAbort = -1001;

@protocol NSApplicationDelegate <NSObject>
@optional
- (void)applicationDidFinishLaunching:(NSNotification*)notification;
- (void)applicationWillTerminate:(NSNotification*)notification;
@end

struct HalcyraStandInApplication;

// The stand-in plays the simulated world's application: its policy, activations, launch and
// termination are the world's. run runs NSRunLoop in the default mode until terminate:, which
// tells the delegate and then ends the run (run returns; on a Mac terminate: ends the process).
@interface NSApplication : NSObject {
@private
    struct HalcyraStandInApplication* standIn_;
}
+ (NSApplication*)sharedApplication;
// Held weakly, as on a Mac.
- (void)setDelegate:(id<NSApplicationDelegate>)delegate;
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
- (void)run;
- (void)terminate:(id)sender;
// macOS 14 and later.
- (void)activate;
@end
