#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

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
    // The same with a deadline `seconds` from now; zero, negative or NaN do not wait.
    bool waitFor(double seconds);

private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    long value_;
};

} // namespace halcyra::dispatch
