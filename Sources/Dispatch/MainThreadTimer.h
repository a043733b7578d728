#pragma once

#include <functional>
#include <memory>

namespace halcyra::dispatch {

// One-shot timer on the main run loop.
class MainThreadTimer {
public:
    virtual ~MainThreadTimer() = default;

    // Fires `block` once on the main thread after `seconds` of the run loop's clock unless
    // invalidated first. The run loop keeps the timer until it fires or is invalidated; a
    // fired timer lets go of its block. Callable from any thread.
    static std::shared_ptr<MainThreadTimer> scheduledTimer(double seconds,
                                                           std::function<void()> block);

    // Main thread only; afterwards the block never runs. Repeatable, and harmless on a timer
    // that already fired.
    virtual void invalidate() = 0;
    // True until the timer fires (false already while its block runs) or is invalidated.
    virtual bool isValid() const = 0;
};

} // namespace halcyra::dispatch
