/*
 * Carries the application from launch to termination through plain flags that run(),
 * finishLaunching() and terminate() check before they act. run() blocks in an event loop given as
 * a run and stop pair, and terminate() ends it through the stored stop function. The delegate is
 * held weakly, so a notice is skipped once it is gone.
 */
#include "SimulatedMac/SimApplication.h"

#include "Dispatch/RunLoop.h"

#include <utility>

namespace halcyra::sim {

bool SimApplication::setActivationPolicy(ActivationPolicy policy) {
    policy_ = policy;
    return true;
}

void SimApplication::setDelegate(std::weak_ptr<platform::ApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void SimApplication::run() {
    auto& loop = dispatch::RunLoop::main();
    run(EventLoop{[&loop] { loop.run(); }, [&loop] { loop.stop(); }});
}

void SimApplication::run(const EventLoop& loop) {
    if (running_) {
        return;
    }
    running_ = true;
    // Set before the delegate is told: a terminate() from applicationDidFinishLaunching() already
    // sees running_ and calls this.
    stopLoop_ = loop.stop;
    if (launchHeld_) {
        // finishLaunching() tells the delegate from inside the loop.
    } else if (auto delegate = delegate_.lock(); delegate && !terminating_) {
        delegate->applicationDidFinishLaunching();
    }
    // A terminate during launching has already asked for the stop.
    loop.run();
    stopLoop_ = nullptr;
    running_ = false;
}

void SimApplication::terminate() {
    if (terminating_) {
        return;
    }
    // Set before the callbacks, so a terminate() made from one of them returns at once.
    terminating_ = true;
    if (beforeTerminate_) {
        // Empties the member before the call, so the observer runs once and may install another
        // while it runs.
        std::exchange(beforeTerminate_, nullptr)();
    }
    if (auto delegate = delegate_.lock()) {
        delegate->applicationWillTerminate();
    }
    if (running_) {
        stopLoop_();
    }
}

void SimApplication::holdLaunch() {
    launchHeld_ = true;
}

bool SimApplication::finishLaunching() {
    if (!launchHeld_ || !running_ || terminating_) {
        return false;
    }
    // Cleared first, so a nested or second call returns false and the delegate is told once.
    launchHeld_ = false;
    if (auto delegate = delegate_.lock()) {
        delegate->applicationDidFinishLaunching();
    }
    return true;
}

bool SimApplication::isLaunchHeld() const {
    return launchHeld_;
}

void SimApplication::activateIgnoringOtherApps(bool ignoringOtherApps) {
    if (ignoringOtherApps) {
        ++activations_;
    }
}

platform::Application::ActivationPolicy SimApplication::activationPolicy() const {
    return policy_;
}

bool SimApplication::isRunning() const {
    return running_;
}

void SimApplication::setBeforeTerminate(std::function<void()> observer) {
    beforeTerminate_ = std::move(observer);
}

bool SimApplication::isTerminating() const {
    return terminating_;
}

int SimApplication::activationCount() const {
    return activations_;
}

void SimApplication::reset() {
    // running_ and stopLoop_ are left alone: they belong to a run() in progress, which clears them
    // when its loop returns.
    delegate_.reset();
    beforeTerminate_ = nullptr;
    policy_ = ActivationPolicy::regular;
    terminating_ = false;
    launchHeld_ = false;
    activations_ = 0;
}

} // namespace halcyra::sim
