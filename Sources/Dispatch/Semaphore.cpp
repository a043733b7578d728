#include "Dispatch/Semaphore.h"

#include <algorithm>

namespace halcyra::dispatch {

Semaphore::Semaphore(long initialValue) : value_(initialValue) {}

void Semaphore::signal() {
    std::lock_guard lock(mutex_);
    ++value_;
    // The waiter this signal wakes is no longer blocked, even before it gets to run.
    if (!clockWaiters_.empty()) {
        auto* woken = clockWaiters_.front();
        clockWaiters_.erase(clockWaiters_.begin());
        woken->clock->endWait(woken->wait);
    }
    // Notified under the lock: a waiter that returns may destroy the semaphore at once (it
    // often lives on the waiter's stack), so signal() must be done with it by then.
    signalled_.notify_one();
}

bool Semaphore::takeLocked() {
    if (value_ <= 0) {
        return false;
    }
    --value_;
    return true;
}

void Semaphore::wait() {
    std::unique_lock lock(mutex_);
    signalled_.wait(lock, [this] { return value_ > 0; });
    --value_;
}

bool Semaphore::wait(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!signalled_.wait_until(lock, deadline, [this] { return value_ > 0; })) {
        return false;
    }
    --value_;
    return true;
}

bool Semaphore::waitFor(double seconds) {
    return wait(std::chrono::steady_clock::now() + secondsToDuration(seconds));
}

bool Semaphore::wait(const Clock& clock, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    ClockWaiter waiter{&clock, {}};
    // Only a clock that moves when told counts its waiters; real time needs no list.
    const bool counted = !clock.movesByItself();
    if (counted) {
        clockWaiters_.push_back(&waiter);
    }
    const bool taken = clock.waitUntil(
        lock, signalled_, deadline, [this] { return takeLocked(); }, waiter.wait);
    if (counted) {
        std::erase(clockWaiters_, &waiter);
    }
    return taken;
}

bool Semaphore::waitFor(const Clock& clock, double seconds) {
    return wait(clock, clock.now() + secondsToDuration(seconds));
}

} // namespace halcyra::dispatch
