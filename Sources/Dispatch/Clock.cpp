#include "Dispatch/Clock.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

void SteadyClock::sleepUntil(time_point deadline) const {
    std::this_thread::sleep_until(deadline);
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
    std::unique_lock lock(mutex_);
    sleepUntilLocked(lock, now_ + secondsToDuration(seconds));
}

void ManualClock::sleepUntil(time_point deadline) const {
    std::unique_lock lock(mutex_);
    sleepUntilLocked(lock, deadline);
}

void ManualClock::sleepUntilLocked(std::unique_lock<std::mutex>& lock, time_point target) const {
    if (now_ >= target) {
        return;
    }
    const auto sleeper = addSleeperLocked(target);
    changed_.wait(lock, [&] { return now_ >= target; });
    removeSleeperLocked(sleeper);
}

void ManualClock::moveLocked(duration by) {
    if (by > duration::zero()) {
        now_ += by;
        wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    }
    // A queue task whose sleep ends now is at work again from this moment on.
    for (auto& [id, sleeper] : sleepers_) {
        if (sleeper.parkedTask && sleeper.deadline <= now_) {
            sleeper.parkedTask = false;
            ++activeTasks_;
            ++workStarts_;
        }
    }
    changed_.notify_all();
}

void ManualClock::advance(duration by) {
    {
        std::lock_guard lock(mutex_);
        moveLocked(by);
    }
    forEachObserver([](Observer& observer) { observer.run(); });
}

std::optional<std::uint64_t> ManualClock::quietMark() const {
    std::lock_guard lock(mutex_);
    if (!quietLocked(0)) {
        return std::nullopt;
    }
    return workStarts_;
}

bool ManualClock::advanceIfQuiet(duration by, std::uint64_t mark) {
    {
        std::lock_guard lock(mutex_);
        if (workStarts_ != mark || !quietLocked(0)) {
            return false;
        }
        moveLocked(by);
    }
    forEachObserver([](Observer& observer) { observer.run(); });
    return true;
}

void ManualClock::forEachObserver(const std::function<void(Observer&)>& call) const {
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(mutex_);
        observers.reserve(observers_.size());
        for (const auto& [token, observer] : observers_) {
            observers.push_back(observer);
        }
    }
    const auto self = std::this_thread::get_id();
    for (const auto& observer : observers) {
        {
            std::lock_guard lock(mutex_);
            // Removed since the list was taken: its owner may be gone already.
            if (observer->removed) {
                continue;
            }
            observer->runners.push_back(self);
        }
        call(*observer);
        std::lock_guard lock(mutex_);
        observer->runners.erase(
            std::find(observer->runners.begin(), observer->runners.end(), self));
        observerDone_.notify_all();
    }
}

std::optional<Clock::time_point> ManualClock::nextDeadline() const {
    std::optional<time_point> next;
    time_point now{};
    const auto consider = [&](time_point due) {
        if (due > now && (!next || due < *next)) {
            next = due;
        }
    };
    {
        std::lock_guard lock(mutex_);
        now = now_;
        for (const auto& [id, sleeper] : sleepers_) {
            consider(sleeper.deadline);
        }
    }
    forEachObserver([&](Observer& observer) {
        if (observer.nextDue) {
            if (const auto due = observer.nextDue()) {
                consider(*due);
            }
        }
    });
    return next;
}

void ManualClock::advance(double seconds) {
    advance(secondsToDuration(seconds));
}

void ManualClock::jumpWall(duration by) {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
}

std::size_t ManualClock::blockedSleepersLocked() const {
    // A sleeper whose deadline an advance reached is awake, whether or not it ran yet.
    return static_cast<std::size_t>(
        std::count_if(sleepers_.begin(), sleepers_.end(),
                      [this](const auto& entry) { return entry.second.deadline > now_; }));
}

bool ManualClock::quietLocked(std::size_t sleepers) const {
    return readyQueues_ == 0 && activeTasks_ == 0 && blockedSleepersLocked() >= sleepers;
}

std::size_t ManualClock::sleeperCount() const {
    std::lock_guard lock(mutex_);
    return blockedSleepersLocked();
}

bool ManualClock::waitForSleepers(std::size_t count, double realTimeoutSeconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, secondsToDuration(realTimeoutSeconds),
                             [&] { return quietLocked(count); });
}

ManualClock::ObserverToken
ManualClock::addObserver(std::function<void()> observer,
                         std::function<std::optional<time_point>()> nextDue) const {
    auto entry = std::make_shared<Observer>();
    entry->run = std::move(observer);
    entry->nextDue = std::move(nextDue);
    std::lock_guard lock(mutex_);
    const ObserverToken token = nextToken_++;
    observers_.emplace(token, std::move(entry));
    return token;
}

void ManualClock::removeObserver(ObserverToken token) const {
    std::function<void()> released;
    std::function<std::optional<time_point>()> releasedNextDue;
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
            releasedNextDue = std::move(entry->nextDue);
        }
    }
    // The released functions go here, outside the lock: their captures may run any code.
}

bool ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signalled,
                            time_point deadline, const std::function<bool()>& tryFinish,
                            std::uint64_t& sleeper) const {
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
    sleeper = addSleeper(deadline);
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
    removeSleeper(std::exchange(sleeper, 0));
    // The observer takes the waiter's lock, so it is removed with that lock released.
    lock.unlock();
    removeObserver(token);
    lock.lock();
    return finished;
}

namespace {
// The clock whose queue task this thread is running, if any.
thread_local const ManualClock* taskClock = nullptr;
} // namespace

std::uint64_t ManualClock::addSleeper(time_point deadline) const {
    std::lock_guard lock(mutex_);
    return addSleeperLocked(deadline);
}

void ManualClock::removeSleeper(std::uint64_t sleeper) const {
    std::lock_guard lock(mutex_);
    removeSleeperLocked(sleeper);
}

std::uint64_t ManualClock::addSleeperLocked(time_point deadline) const {
    const auto sleeper = nextSleeper_++;
    const bool parked = taskClock == this;
    if (parked) {
        --activeTasks_;
    }
    sleepers_.emplace(sleeper, Sleeper{deadline, parked});
    changed_.notify_all();
    return sleeper;
}

void ManualClock::removeSleeperLocked(std::uint64_t sleeper) const {
    const auto found = sleepers_.find(sleeper);
    if (found == sleepers_.end()) {
        return;
    }
    if (found->second.parkedTask) {
        ++activeTasks_;
        ++workStarts_;
    }
    sleepers_.erase(found);
    changed_.notify_all();
}

void ManualClock::noteQueueReady(bool ready) const {
    std::lock_guard lock(mutex_);
    if (ready) {
        ++readyQueues_;
        ++workStarts_;
    } else {
        --readyQueues_;
        changed_.notify_all();
    }
}

void ManualClock::beginQueueTask() const {
    std::lock_guard lock(mutex_);
    ++activeTasks_;
    ++workStarts_;
    taskClock = this;
}

void ManualClock::noteLoopBusy(bool busy) const {
    std::lock_guard lock(mutex_);
    if (busy) {
        ++activeTasks_;
        ++workStarts_;
    } else {
        --activeTasks_;
        changed_.notify_all();
    }
}

void ManualClock::endQueueTask() const {
    std::lock_guard lock(mutex_);
    --activeTasks_;
    taskClock = nullptr;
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
