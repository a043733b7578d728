#include "MacPlatform/MainRunLoopHost.h"

#include "Dispatch/RunLoop.h"
#include "MacPlatform/CallbackBoundary.h"
#include "MacPlatform/ObjCExceptionBoundary.h"

#import <Foundation/Foundation.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

namespace {

// The modes the agent's main-thread work must run in: the default one, AppKit's event-tracking
// mode (a menu being tracked) and its modal-panel mode (a modal alert). Named by their strings:
// these files are Foundation only.
NSArray* hostModes() {
    return [NSArray arrayWithObjects:NSDefaultRunLoopMode, @"NSEventTrackingRunLoopMode",
                                     @"NSModalPanelRunLoopMode", nil];
}

} // namespace

// Drains our main loop when its port gets a message, and keeps one timer armed for the loop's
// next delayed task, both in every host mode. Timers are made with a target and selector: the
// block-based constructor crashes on GNUstep.
@interface HalcyraRunLoopDriver : NSObject {
@public
    std::atomic<bool> drainQueued_;
    NSTimer* timer_;
    NSPort* port_;
}
- (void)drain;
- (void)timerFired:(NSTimer*)timer;
- (void)handlePortMessage:(NSPortMessage*)message;
@end

@implementation HalcyraRunLoopDriver

- (void)drain {
    drainQueued_ = false;
    // Called by the run loop: nothing may unwind into it. The timer is armed before the tasks
    // run too: one of them may run the run loop again (a modal alert), and delayed work that
    // comes due meanwhile must still fire in there. The tasks behind one that threw get a
    // drain of their own.
    halcyra::platform::runContained([self] { [self rearm]; });
    if (!halcyra::platform::runContained(
            [] { halcyra::dispatch::RunLoop::main().runUntilIdle(); })) {
        [self wake];
    }
    halcyra::platform::runContained([self] { [self rearm]; });
}

- (void)handlePortMessage:(NSPortMessage*)message {
    (void)message;
    [self drain];
}

- (void)timerFired:(NSTimer*)timer {
    // A one-shot timer in several modes may fire again inside a run loop that the drain below
    // opens (a modal alert), before the run loop has retired it; only the armed one counts, once.
    if (timer != timer_) {
        return;
    }
    [timer_ invalidate];
    // Still firing: released when the run loop's pool ends, not here.
    [timer_ autorelease];
    timer_ = nil;
    [self drain];
}

- (void)rearm {
    [timer_ invalidate];
    [timer_ release];
    timer_ = nil;
    auto& loop = halcyra::dispatch::RunLoop::main();
    const auto due = loop.nextDueTime();
    const auto clock = loop.clock();
    // A clock that moves only when told wakes us through the hook once a move makes something
    // due: a timer in real time would fire at a meaningless moment.
    if (!due || !clock->movesByItself()) {
        return;
    }
    const double seconds =
        std::max(0.0, std::chrono::duration<double>(*due - clock->now()).count());
    timer_ = [[NSTimer timerWithTimeInterval:seconds
                                      target:self
                                    selector:@selector(timerFired:)
                                    userInfo:nil
                                     repeats:NO] retain];
    // Each mode by name: a timer added for the common modes never fires on GNUstep.
    for (NSString* mode in hostModes()) {
        [[NSRunLoop currentRunLoop] addTimer:timer_ forMode:mode];
    }
}

// Any thread. One queued message covers every wake-up until the drain starts.
- (void)wake {
    if (drainQueued_.exchange(true)) {
        return;
    }
    @autoreleasepool {
        // A port, not performSelectorOnMainThread: that reaches only the default mode on GNUstep
        // (from another thread even with modes given). GNUstep's ports want a component and a
        // reply port, and need a moment to connect.
        // The hook runs inside our loop's callers: nothing may unwind into them.
        bool sent = false;
        halcyra::platform::runCatchingObjCException([&] {
            NSMutableArray* components = [NSMutableArray arrayWithObject:[NSData data]];
            sent = [port_ sendBeforeDate:[NSDate dateWithTimeIntervalSinceNow:1.0]
                              components:components
                                    from:port_
                                reserved:0] != NO;
        });
        if (!sent) {
            drainQueued_ = false; // the next wake-up tries again
        }
    }
}

- (void)startOnCurrentRunLoop {
    // One port for the process, kept for good: GNUstep frees a message port only in part.
    static NSPort* port = [[NSPort port] retain];
    port_ = [port retain];
    [port_ setDelegate:self];
    for (NSString* mode in hostModes()) {
        [[NSRunLoop currentRunLoop] addPort:port_ forMode:mode];
    }
}

- (void)stop {
    [timer_ invalidate];
    [timer_ release];
    timer_ = nil;
    for (NSString* mode in hostModes()) {
        [[NSRunLoop currentRunLoop] removePort:port_ forMode:mode];
    }
    [port_ setDelegate:nil];
}

- (void)dealloc {
    [port_ release];
    [super dealloc];
}

@end

namespace halcyra::platform {

namespace {
// Main thread only; never released while installed (the hook may run on any thread).
HalcyraRunLoopDriver* installed = nil;
} // namespace

void MainRunLoopHost::install() {
    if (installed != nil) {
        return;
    }
    @autoreleasepool {
        HalcyraRunLoopDriver* driver = [[HalcyraRunLoopDriver alloc] init];
        [driver startOnCurrentRunLoop];
        installed = driver;
        // The hook keeps the driver alive: another thread may be calling it while it is removed.
        std::shared_ptr<void> held([driver retain], [](void* object) {
            @autoreleasepool {
                [static_cast<id>(object) release];
            }
        });
        dispatch::RunLoop::main().setWakeUpHook([driver, held] { [driver wake]; });
        // Work added before the host came is run at once.
        [driver wake];
    }
}

void MainRunLoopHost::uninstall() {
    if (installed == nil) {
        return;
    }
    dispatch::RunLoop::main().setWakeUpHook({});
    @autoreleasepool {
        [installed stop];
        [installed release];
    }
    installed = nil;
}

} // namespace halcyra::platform
