#include "MacPlatform/MainRunLoopHost.h"

#include "Dispatch/RunLoop.h"

#import <Foundation/Foundation.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

// Drains our main loop when woken, and keeps one timer armed for its next delayed task.
// Timers are made with a target and selector: the block-based constructor crashes on GNUstep.
@interface HalcyraRunLoopDriver : NSObject {
@public
    std::atomic<bool> drainQueued_;
    NSTimer* timer_;
}
- (void)drain;
- (void)timerFired:(NSTimer*)timer;
@end

@implementation HalcyraRunLoopDriver

- (void)drain {
    drainQueued_ = false;
    auto& loop = halcyra::dispatch::RunLoop::main();
    loop.runUntilIdle();
    [self rearm];
}

- (void)timerFired:(NSTimer*)timer {
    (void)timer;
    [self drain];
}

- (void)rearm {
    [timer_ invalidate];
    [timer_ release];
    timer_ = nil;
    auto& loop = halcyra::dispatch::RunLoop::main();
    const auto due = loop.nextDueTime();
    if (!due) {
        return;
    }
    const double seconds =
        std::max(0.0, std::chrono::duration<double>(*due - loop.clock()->now()).count());
    timer_ = [[NSTimer timerWithTimeInterval:seconds
                                      target:self
                                    selector:@selector(timerFired:)
                                    userInfo:nil
                                     repeats:NO] retain];
    [[NSRunLoop currentRunLoop] addTimer:timer_ forMode:NSDefaultRunLoopMode];
}

- (void)stop {
    [timer_ invalidate];
    [timer_ release];
    timer_ = nil;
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
    HalcyraRunLoopDriver* driver = [[HalcyraRunLoopDriver alloc] init];
    installed = driver;
    // The hook keeps the driver alive: another thread may be calling it while it is removed.
    std::shared_ptr<void> held([driver retain], [](void* object) {
        @autoreleasepool {
            [static_cast<id>(object) release];
        }
    });
    dispatch::RunLoop::main().setWakeUpHook([driver, held] {
        // One queued drain covers every wake-up until it runs.
        if (driver->drainQueued_.exchange(true)) {
            return;
        }
        @autoreleasepool {
            [driver performSelectorOnMainThread:@selector(drain) withObject:nil waitUntilDone:NO];
        }
    });
    // Work added before the host came is run at once.
    [driver performSelectorOnMainThread:@selector(drain) withObject:nil waitUntilDone:NO];
}

void MainRunLoopHost::uninstall() {
    if (installed == nil) {
        return;
    }
    dispatch::RunLoop::main().setWakeUpHook({});
    @autoreleasepool {
        [installed stop];
    }
    // A drain may still be queued with performSelectorOnMainThread, which keeps the driver
    // retained until it runs; this releases our reference only.
    [installed release];
    installed = nil;
}

} // namespace halcyra::platform
