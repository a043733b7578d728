// The application object is the world's simulated application (SimApplication): its policy,
// activations, launch hold and termination live there, so the control surface sees them. Only
// its event loop differs: run runs NSRunLoop, whose sources drive everything else, as on a Mac.
//
// terminate: tells the delegate and then ends the run, so that run returns. On a Mac it ends
// the process with exit() right after the delegate; here that would end the test process, and
// the application port allows run to return. The code after run (the agent's own end of the
// process) then does what exit() does on a Mac.

#include "Platform/Application.h"
#include "SimulatedMac/SimulatedWorld.h"

#import <AppKit/NSApplication.h>
#include <memory>

namespace {

using Policy = halcyra::platform::Application::ActivationPolicy;

// What the world's application tells its delegate, told to the Objective-C delegate, with the
// notification AppKit would pass.
class DelegateForwarder final : public halcyra::platform::ApplicationDelegate {
public:
    DelegateForwarder(id<NSApplicationDelegate> delegate, NSApplication* application)
        : delegate_(delegate), application_(application) {}

    void applicationDidFinishLaunching() override {
        if ([delegate_ respondsToSelector:@selector(applicationDidFinishLaunching:)]) {
            @autoreleasepool {
                [delegate_ applicationDidFinishLaunching:
                               notification(@"NSApplicationDidFinishLaunchingNotification")];
            }
        }
    }

    void applicationWillTerminate() override {
        if ([delegate_ respondsToSelector:@selector(applicationWillTerminate:)]) {
            @autoreleasepool {
                [delegate_ applicationWillTerminate:notification(
                                                        @"NSApplicationWillTerminateNotification")];
            }
        }
    }

private:
    NSNotification* notification(NSString* name) const {
        return [NSNotification notificationWithName:name object:application_];
    }

    const id<NSApplicationDelegate> delegate_; // not retained: the delegate is held weakly
    NSApplication* const application_;
};

} // namespace

struct HalcyraStandInApplication {
    // Owned here, held weakly by the world's application, which has none in a fresh world.
    std::shared_ptr<DelegateForwarder> forwarder;
    bool stopRequested = false;
};

@interface NSApplication ()
- (void)stopRunning;
- (void)wakeUp:(NSTimer*)timer;
@end

@implementation NSApplication

+ (NSApplication*)sharedApplication {
    // One for the process, as on a Mac; what it plays is the current world's.
    static NSApplication* const shared = [[NSApplication alloc] init];
    return shared;
}

- (instancetype)init {
    if ((self = [super init]) != nil) {
        standIn_ = new HalcyraStandInApplication();
    }
    return self;
}

- (void)dealloc {
    delete standIn_;
    [super dealloc];
}

- (void)setDelegate:(id<NSApplicationDelegate>)delegate {
    standIn_->forwarder =
        delegate != nil ? std::make_shared<DelegateForwarder>(delegate, self) : nullptr;
    halcyra::sim::SimulatedWorld::current().application().setDelegate(standIn_->forwarder);
}

- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy {
    Policy policy = Policy::regular;
    switch (activationPolicy) {
    case NSApplicationActivationPolicyRegular:
        policy = Policy::regular;
        break;
    case NSApplicationActivationPolicyAccessory:
        policy = Policy::accessory;
        break;
    case NSApplicationActivationPolicyProhibited:
        policy = Policy::prohibited;
        break;
    default:
        return NO;
    }
    return halcyra::sim::SimulatedWorld::current().application().setActivationPolicy(policy) ? YES
                                                                                             : NO;
}

- (void)run {
    auto& application = halcyra::sim::SimulatedWorld::current().application();
    if (application.isRunning()) {
        return;
    }
    HalcyraStandInApplication* const state = standIn_;
    // Before the delegate hears of the launch: a terminate from in there must end the run.
    state->stopRequested = false;
    application.run({[state] {
                         while (!state->stopRequested) {
                             @autoreleasepool {
                                 [[NSRunLoop currentRunLoop] runMode:NSDefaultRunLoopMode
                                                          beforeDate:[NSDate distantFuture]];
                             }
                         }
                     },
                     [self] { [self stopRunning]; }});
}

- (void)terminate:(id)sender {
    (void)sender;
    halcyra::sim::SimulatedWorld::current().application().terminate();
}

- (void)activate {
    // The simulated user is at the agent's menu, so the system grants the request.
    halcyra::sim::SimulatedWorld::current().application().activateIgnoringOtherApps(true);
}

- (void)stopRunning {
    standIn_->stopRequested = true;
    // The run loop waits for its next event, and a timer that fired counts as one only once
    // the next is due: one due now lets the loop see the stop at once.
    [[NSRunLoop currentRunLoop] addTimer:[NSTimer timerWithTimeInterval:0
                                                                 target:self
                                                               selector:@selector(wakeUp:)
                                                               userInfo:nil
                                                                repeats:NO]
                                 forMode:NSDefaultRunLoopMode];
}

- (void)wakeUp:(NSTimer*)timer {
    (void)timer;
}

@end
