#pragma once

#include <functional>
#include <memory>

namespace halcyra::dispatch {

// One-shot timer on the main run loop.
class MainThreadTimer {
public:
    virtual ~MainThreadTimer() = default;

    // Fires `block` once on the main thread after `seconds` of the run loop's clock unless
    // invalidated first.
    static std::shared_ptr<MainThreadTimer> scheduledTimer(double seconds,
                                                           std::function<void()> block);

    // Main thread only; afterwards the block never runs.
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

} // namespace halcyra::dispatch
