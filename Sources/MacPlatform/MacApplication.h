#pragma once

#include "Platform/Application.h"

#include <memory>

namespace halcyra::platform {

// The application port over [NSApplication sharedApplication]. The platform's delegate is told
// through an Objective-C delegate object of ours that the application holds (weakly; we keep
// it for the process), which holds the port's delegate weakly in turn; an exception leaving the
// port's delegate is stopped there. run() installs the main run loop's host (MainRunLoopHost),
// so that the application's NSRunLoop drives the main loop, runs the application, and removes
// the host once the application's run returns (here, after terminate(); on a Mac terminate:
// ends the process instead). A second run() while one runs does nothing. Bringing the
// application forward uses macOS 14's cooperative `activate` whatever `ignoringOtherApps`
// says: it replaced the call that took the flag, and the system decides either way. Main
// thread only.
class MacApplication final : public Application {
public:
    // The process's one; never destroyed.
    static MacApplication& shared();

    bool setActivationPolicy(ActivationPolicy policy) override;
    void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) override;
    void run() override;
    void terminate() override;
    void activateIgnoringOtherApps(bool ignoringOtherApps) override;

    MacApplication(const MacApplication&) = delete;
    MacApplication& operator=(const MacApplication&) = delete;

private:
    MacApplication();
    ~MacApplication() override = default;

    void* const receiver_; // our Objective-C delegate object, retained for good
    bool running_ = false;
};

} // namespace halcyra::platform
