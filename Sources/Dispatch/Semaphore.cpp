#include "Dispatch/Semaphore.h"

#include <algorithm>
#include <utility>

namespace halcyra::dispatch {

Semaphore::Semaphore(long initialValue) : value_(initialValue) {}

void Semaphore::signal() {
    std::lock_guard lock(mutex_);
    ++value_;
    // The waiter this signal wakes is no longer blocked, even before it gets to run.
    if (!manualWaiters_.empty()) {
        auto* woken = manualWaiters_.front();
        manualWaiters_.erase(manualWaiters_.begin());
        woken->clock->removeSleeper(std::exchange(woken->sleeper, 0));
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
    if (const auto* manual = dynamic_cast<const ManualClock*>(&clock)) {
        std::unique_lock lock(mutex_);
        ManualWaiter waiter{manual, 0};
        manualWaiters_.push_back(&waiter);
        const bool taken = manual->waitUntil(
            lock, signalled_, deadline, [this] { return takeLocked(); }, waiter.sleeper);
        std::erase(manualWaiters_, &waiter);
        return taken;
    }
    if (dynamic_cast<const SteadyClock*>(&clock) != nullptr) {
        return wait(deadline);
    }
    // Any other clock that moves by itself: the time left, waited in real time.
    return wait(std::chrono::steady_clock::now() + (deadline - clock.now()));
}

bool Semaphore::waitFor(const Clock& clock, double seconds) {
    return wait(clock, clock.now() + secondsToDuration(seconds));
}

} // namespace halcyra::dispatch
