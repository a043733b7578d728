#pragma once

#include "Dispatch/Clock.h"

#include <functional>
#include <memory>

namespace halcyra::dispatch {

// The main thread's run loop: drains the main queue and fires main-thread timers. The entry
// code runs it forever; tests drive it.
class RunLoop {
public:
    static RunLoop& main();

    // Runs until stop() is called.
    void run();
    void stop();

    // Runs until `condition` holds (checked after each task or timer) or `timeoutSeconds` of
    // the loop's clock pass; returns the condition's last value.
    bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);
    // Runs for the given span of the loop's clock.
    void runFor(double seconds);
    // Runs every task that is ready and every timer that is due now, then returns.
    void runUntilIdle();

    // Replaces the clock of the main-thread timers and delayed main-queue tasks (tests).
    void setClock(std::shared_ptr<Clock> clock);
    std::shared_ptr<Clock> clock() const;
};

} // namespace halcyra::dispatch
