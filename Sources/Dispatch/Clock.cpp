#include "Dispatch/Clock.h"

#include <algorithm>
#include <cmath>

namespace halcyra::dispatch {

std::shared_ptr<Clock> Clock::system() {
    // Never destroyed: detached queue threads may still ask for it while the process exits.
    static const auto* const clock = new std::shared_ptr<Clock>(std::make_shared<SteadyClock>());
    return *clock;
}

Clock::time_point SteadyClock::now() const {
    return std::chrono::steady_clock::now();
}

Clock::wall_time_point SteadyClock::wallNow() const {
    return std::chrono::system_clock::now();
}

void SteadyClock::sleepFor(double seconds) const {
    const auto span = secondsToDuration(seconds);
    if (span > duration::zero()) {
        std::this_thread::sleep_for(span);
    }
}

ManualClock::ManualClock(wall_time_point wallStart) : wall_(wallStart) {}

Clock::time_point ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

Clock::wall_time_point ManualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

void ManualClock::sleepFor(double seconds) const {
    const auto span = secondsToDuration(seconds);
    std::unique_lock lock(mutex_);
    const auto target = now_ + span;
    if (now_ >= target) {
        return;
    }
    ++sleepers_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return now_ >= target; });
    --sleepers_;
    changed_.notify_all();
}

void ManualClock::advance(duration by) {
    std::vector<std::shared_ptr<Observer>> toNotify;
    {
        std::lock_guard lock(mutex_);
        if (by > duration::zero()) {
            now_ += by;
            wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
        }
        toNotify.reserve(observers_.size());
        for (const auto& [token, observer] : observers_) {
            toNotify.push_back(observer);
        }
        changed_.notify_all();
    }
    const auto self = std::this_thread::get_id();
    for (const auto& observer : toNotify) {
        {
            std::lock_guard lock(mutex_);
            // Removed since the list was taken: its owner may be gone already.
            if (observer->removed) {
                continue;
            }
            observer->runners.push_back(self);
        }
        observer->run();
        std::lock_guard lock(mutex_);
        observer->runners.erase(
            std::find(observer->runners.begin(), observer->runners.end(), self));
        observerDone_.notify_all();
    }
}

void ManualClock::advance(double seconds) {
    advance(secondsToDuration(seconds));
}

void ManualClock::jumpWall(duration by) {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
}

std::size_t ManualClock::sleeperCount() const {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

bool ManualClock::waitForSleepers(std::size_t count, double realTimeoutSeconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, secondsToDuration(realTimeoutSeconds),
                             [&] { return sleepers_ >= count; });
}

ManualClock::ObserverToken ManualClock::addObserver(std::function<void()> observer) const {
    auto entry = std::make_shared<Observer>();
    entry->run = std::move(observer);
    std::lock_guard lock(mutex_);
    const ObserverToken token = nextToken_++;
    observers_.emplace(token, std::move(entry));
    return token;
}

void ManualClock::removeObserver(ObserverToken token) const {
    std::function<void()> released;
    {
        std::unique_lock lock(mutex_);
        const auto it = observers_.find(token);
        if (it == observers_.end()) {
            return;
        }
        const auto entry = std::move(it->second);
        observers_.erase(it);
        entry->removed = true;
        const auto self = std::this_thread::get_id();
        // Runs on other threads end first; a run on this thread is the caller itself.
        observerDone_.wait(lock, [&] {
            return std::all_of(entry->runners.begin(), entry->runners.end(),
                               [&](std::thread::id runner) { return runner == self; });
        });
        if (entry->runners.empty()) {
            released = std::move(entry->run);
        }
    }
    // `released` goes here, outside the lock: its captures may run any code.
}

bool ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signalled,
                            time_point deadline, const std::function<bool()>& tryFinish) const {
    if (tryFinish()) {
        return true;
    }
    if (now() >= deadline) {
        return false;
    }
    // An advance notifies under the waiter's lock, so it cannot slip in between the check of
    // the time and the wait.
    std::mutex* const waiterMutex = lock.mutex();
    const ObserverToken token = addObserver([waiterMutex, &signalled] {
        std::lock_guard guard(*waiterMutex);
        signalled.notify_all();
    });
    addSleeper();
    bool finished = false;
    for (;;) {
        if (tryFinish()) {
            finished = true;
            break;
        }
        if (now() >= deadline) {
            break;
        }
        signalled.wait(lock);
    }
    removeSleeper();
    // The observer takes the waiter's lock, so it is removed with that lock released.
    lock.unlock();
    removeObserver(token);
    lock.lock();
    return finished;
}

void ManualClock::addSleeper() const {
    std::lock_guard lock(mutex_);
    ++sleepers_;
    changed_.notify_all();
}

void ManualClock::removeSleeper() const {
    std::lock_guard lock(mutex_);
    --sleepers_;
    changed_.notify_all();
}

Clock::duration secondsToDuration(double seconds) {
    if (!(seconds > 0.0)) {
        return Clock::duration::zero();
    }
    // Far beyond any delay the agent asks for, and safely inside the duration's range.
    constexpr double maxSeconds = 100.0 * 365 * 24 * 3600;
    std::chrono::duration<double> span(std::min(seconds, maxSeconds));
    return std::chrono::duration_cast<Clock::duration>(span);
}

} // namespace halcyra::dispatch
