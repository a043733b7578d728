#pragma once

#include "Dispatch/Clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace halcyra::dispatch {

// Counting semaphore. A deadline in the past does not wait at all but still takes a signal that
// is already there.
class Semaphore {
public:
    explicit Semaphore(long initialValue = 0);

    void signal();
    void wait();
    // Waits in real time until signalled or the deadline passes; true when it was signalled.
    bool wait(std::chrono::steady_clock::time_point deadline);
    // The same with a deadline `seconds` from now; zero, negative or NaN do not wait.
    bool waitFor(double seconds);

    // Waits until signalled or `clock` reaches `deadline`; true when it was signalled. On a clock
    // that moves only when told the move past the deadline wakes it; nothing is polled in real
    // time.
    bool wait(const Clock& clock, Clock::time_point deadline);
    // The same with a deadline `seconds` of `clock` from now; zero, negative or NaN do not wait.
    bool waitFor(const Clock& clock, double seconds);

private:
    bool takeLocked();

    // Waiters on a clock that moves only when told, oldest first: a signal ends the first one's
    // wait on its clock at once, so the clock no longer counts it as waiting.
    struct ClockWaiter {
        const Clock* clock;
        ClockWait wait;
    };

    std::mutex mutex_;
    std::condition_variable signalled_;
    long value_;
    std::vector<ClockWaiter*> clockWaiters_;
};

} // namespace halcyra::dispatch
