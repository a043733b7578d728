#pragma once

#include <chrono>

namespace halcyra::dispatch {

// Counting semaphore.
class Semaphore {
public:
    explicit Semaphore(long initialValue = 0);

    void signal();
    void wait();
    // Waits until signalled or the deadline passes; true when it was signalled. A deadline in
    // the past does not wait at all but still takes a signal that is already there.
    bool wait(std::chrono::steady_clock::time_point deadline);
    bool waitFor(double seconds);
};

} // namespace halcyra::dispatch
