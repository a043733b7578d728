#pragma once

#include "Platform/Application.h"

#include <functional>
#include <memory>

namespace halcyra::sim {

// The simulated Mac's application object, one per process. run() tells the delegate that
// launching has finished and then runs the main run loop (RunLoop::main().run()) until
// terminate(). The first terminate() tells the delegate that the application will terminate
// and stops the loop if run() is running it (a stop outside run() would only make the next run
// return at once); later calls do nothing, as the application is already on its way out.
// holdLaunch() before run() makes run() serve the main loop without telling the delegate, until
// finishLaunching() does (the control surface's `launch`), so that the world around the agent
// can be set up before the agent first looks at it. Main thread only, except the readers for
// tests and the control surface.
//
// Another event loop may stand in for the main run loop (the OS stand-in's NSApplication runs
// NSRunLoop, which then drives the main loop): run(loop) behaves as run() in every other respect,
// and terminate() stops that loop instead.
class SimApplication final : public platform::Application {
public:
    struct EventLoop {
        // Runs until `stop` is called; returns at once when it was called before (a terminate
        // while launching).
        std::function<void()> run;
        std::function<void()> stop;
    };

    bool setActivationPolicy(ActivationPolicy policy) override;
    void setDelegate(std::weak_ptr<platform::ApplicationDelegate> delegate) override;
    void run() override;
    void run(const EventLoop& loop);
    void terminate() override;
    void activateIgnoringOtherApps(bool ignoringOtherApps) override;

    // Keeps the next run() from telling the delegate that launching has finished.
    void holdLaunch();
    // Tells the delegate now, while run() runs with launching held; false otherwise (not held,
    // already launched, not running or terminating).
    bool finishLaunching();
    bool isLaunchHeld() const;

    // Called at the start of the first terminate(), before the delegate hears of it (the
    // control surface answers a click on Quit before the agent tears down); nullptr for none.
    void setBeforeTerminate(std::function<void()> observer);

    ActivationPolicy activationPolicy() const;
    bool isRunning() const;
    bool isTerminating() const;
    // How often the application was brought to the front taking focus from others.
    int activationCount() const;

    // Back to a fresh application (tests): no delegate, regular policy, not terminating, launch
    // not held.
    void reset();

    SimApplication() = default;
    SimApplication(const SimApplication&) = delete;
    SimApplication& operator=(const SimApplication&) = delete;

private:
    std::weak_ptr<platform::ApplicationDelegate> delegate_;
    std::function<void()> stopLoop_; // of the loop run() is running
    std::function<void()> beforeTerminate_;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    bool running_ = false;
    bool terminating_ = false;
    bool launchHeld_ = false;
    int activations_ = 0;
};

} // namespace halcyra::sim
