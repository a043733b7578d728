#include "MacPlatform/MacApplication.h"

#include "MacPlatform/CallbackBoundary.h"
#include "MacPlatform/MainRunLoopHost.h"

#import <AppKit/AppKit.h>

// The application's delegate: passes launch and termination to the port's delegate. That one is
// held through a plain pointer: not every runtime runs the constructors and destructors of C++
// instance variables.
@interface HalcyraApplicationDelegate : NSObject <NSApplicationDelegate> {
@public
    std::weak_ptr<halcyra::platform::ApplicationDelegate>* delegate_;
}
@end

@implementation HalcyraApplicationDelegate

- (instancetype)init {
    if ((self = [super init]) != nil) {
        delegate_ = new std::weak_ptr<halcyra::platform::ApplicationDelegate>();
    }
    return self;
}

- (void)dealloc {
    delete delegate_;
    [super dealloc];
}

- (void)applicationDidFinishLaunching:(NSNotification*)notification {
    (void)notification;
    // Called by AppKit: nothing may unwind into it.
    halcyra::platform::runContained([self] {
        if (const auto delegate = delegate_->lock()) {
            delegate->applicationDidFinishLaunching();
        }
    });
}

- (void)applicationWillTerminate:(NSNotification*)notification {
    (void)notification;
    halcyra::platform::runContained([self] {
        if (const auto delegate = delegate_->lock()) {
            delegate->applicationWillTerminate();
        }
    });
}

@end

namespace halcyra::platform {

namespace {

HalcyraApplicationDelegate* receiverOf(void* receiver) {
    return static_cast<HalcyraApplicationDelegate*>(receiver);
}

} // namespace

MacApplication& MacApplication::shared() {
    static auto* const application = new MacApplication();
    return *application;
}

MacApplication::MacApplication() : receiver_([[HalcyraApplicationDelegate alloc] init]) {}

bool MacApplication::setActivationPolicy(ActivationPolicy policy) {
    NSApplicationActivationPolicy activationPolicy = NSApplicationActivationPolicyRegular;
    switch (policy) {
    case ActivationPolicy::regular:
        activationPolicy = NSApplicationActivationPolicyRegular;
        break;
    case ActivationPolicy::accessory:
        activationPolicy = NSApplicationActivationPolicyAccessory;
        break;
    case ActivationPolicy::prohibited:
        activationPolicy = NSApplicationActivationPolicyProhibited;
        break;
    default:
        return false;
    }
    @autoreleasepool {
        return [[NSApplication sharedApplication] setActivationPolicy:activationPolicy] != NO;
    }
}

void MacApplication::setDelegate(std::weak_ptr<ApplicationDelegate> delegate) {
    *receiverOf(receiver_)->delegate_ = std::move(delegate);
    @autoreleasepool {
        // Every time: setting the same object again costs nothing, and the application then
        // holds it whatever happened to its delegate since.
        [[NSApplication sharedApplication] setDelegate:receiverOf(receiver_)];
    }
}

void MacApplication::run() {
    if (running_) {
        return;
    }
    running_ = true;
    MainRunLoopHost::install();
    @autoreleasepool {
        [[NSApplication sharedApplication] run];
    }
    MainRunLoopHost::uninstall();
    running_ = false;
}

void MacApplication::terminate() {
    @autoreleasepool {
        [[NSApplication sharedApplication] terminate:nil];
    }
}

void MacApplication::activateIgnoringOtherApps(bool ignoringOtherApps) {
    (void)ignoringOtherApps;
    @autoreleasepool {
        [[NSApplication sharedApplication] activate];
    }
}

} // namespace halcyra::platform
