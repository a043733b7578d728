#pragma once

#include "ManualTime/ManualTime.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace halcyra::testing {

// Runs `waitForQueues` (a wait for the bridge's queues) while moving `clock` on a second at a
// time, so that a connect still waiting out its window on that clock ends and the wait returns;
// then once more with the clock still, so that what the last steps made due (a timer's firing)
// has run too. A fixture calls it before its log and ports go: a task still finishing after the
// test would otherwise write to a logger that is gone.
inline void waitMovingClock(dispatch::ManualClock* clock,
                            const std::function<void()>& waitForQueues) {
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        waitForQueues();
        done.store(true);
    });
    while (!done.load()) {
        if (clock != nullptr) {
            clock->advance(1.0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    waitForQueues();
}

} // namespace halcyra::testing
