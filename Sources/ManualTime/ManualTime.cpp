#include "ManualTime/ManualTime.h"

#include <algorithm>
#include <utility>

namespace halcyra::dispatch {

namespace {
// The time whose serial-queue task this thread is running, if any.
thread_local const ManualTime* taskTime = nullptr;
} // namespace

// A queue's or the main loop's link to the time: its observer, and what it reported, so that
// what it leaves behind when it goes is taken back.
class ManualTime::Follower final : public ClockFollower {
public:
    Follower(std::shared_ptr<ManualTime> time, Kind kind, ObserverToken token)
        : time_(std::move(time)), kind_(kind), token_(token) {}

    ~Follower() override {
        time_->removeObserver(token_);
        if (ready_) {
            time_->noteReady(false);
        }
        if (busy_) {
            time_->noteBusy(false, kind_ == Kind::serialQueue);
        }
    }

    void setReady(bool ready) override {
        if (std::exchange(ready_, ready) != ready) {
            time_->noteReady(ready);
        }
    }

    void setBusy(bool busy) override {
        if (std::exchange(busy_, busy) != busy) {
            time_->noteBusy(busy, kind_ == Kind::serialQueue);
        }
    }

private:
    const std::shared_ptr<ManualTime> time_;
    const Kind kind_;
    const ObserverToken token_;
    // Guarded by the owner's lock, under which it reports.
    bool ready_ = false;
    bool busy_ = false;
};

Clock::time_point ManualClock::now() const {
    std::lock_guard lock(time_.mutex_);
    return time_.now_;
}

Clock::wall_time_point ManualClock::wallNow() const {
    std::lock_guard lock(time_.mutex_);
    return time_.wall_;
}

void ManualClock::sleepFor(double seconds) const {
    std::unique_lock lock(time_.mutex_);
    time_.sleepUntilLocked(lock, time_.now_ + secondsToDuration(seconds));
}

void ManualClock::sleepUntil(time_point deadline) const {
    time_.sleepUntil(deadline);
}

bool ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signalled,
                            time_point deadline, const std::function<bool()>& tryFinish,
                            ClockWait& wait) const {
    return time_.waitUntil(lock, signalled, deadline, tryFinish, wait.entry);
}

void ManualClock::endWait(ClockWait& wait) const {
    time_.removeSleeper(std::exchange(wait.entry, 0));
}

std::unique_ptr<ClockFollower>
ManualClock::follow(ClockFollower::Kind kind, std::function<void()> moved,
                    std::function<std::optional<time_point>()> nextDue) const {
    const auto token = time_.addObserver(std::move(moved), std::move(nextDue));
    return std::make_unique<ManualTime::Follower>(time_.shared_from_this(), kind, token);
}

void ManualClock::advance(duration by) {
    time_.advance(by);
}

void ManualClock::advance(double seconds) {
    time_.advance(secondsToDuration(seconds));
}

void ManualClock::jumpWall(duration by) {
    std::lock_guard lock(time_.mutex_);
    time_.wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
}

std::shared_ptr<ManualTime> ManualTime::make(Clock::wall_time_point wallStart) {
    return std::make_shared<ManualTime>(Made{}, wallStart);
}

ManualTime::ManualTime(Made, Clock::wall_time_point wallStart) : wall_(wallStart) {}

std::shared_ptr<ManualClock> ManualTime::clock() {
    return {shared_from_this(), &clock_};
}

void ManualTime::sleepUntil(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    sleepUntilLocked(lock, deadline);
}

void ManualTime::sleepUntilLocked(std::unique_lock<std::mutex>& lock, Clock::time_point target) {
    if (now_ >= target) {
        return;
    }
    const auto sleeper = addSleeperLocked(target);
    changed_.wait(lock, [&] { return now_ >= target; });
    removeSleeperLocked(sleeper);
}

void ManualTime::moveLocked(Clock::duration by) {
    if (by > Clock::duration::zero()) {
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

void ManualTime::advance(Clock::duration by) {
    {
        std::lock_guard lock(mutex_);
        moveLocked(by);
    }
    forEachObserver([](Observer& observer) { observer.run(); });
}

std::optional<std::uint64_t> ManualTime::quietMark() const {
    std::lock_guard lock(mutex_);
    if (!quietLocked(0)) {
        return std::nullopt;
    }
    return workStarts_;
}

bool ManualTime::advanceIfQuiet(Clock::duration by, std::uint64_t mark) {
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

void ManualTime::forEachObserver(const std::function<void(Observer&)>& call) const {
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

std::optional<Clock::time_point> ManualTime::nextDeadline() const {
    std::optional<Clock::time_point> next;
    Clock::time_point now{};
    const auto consider = [&](Clock::time_point due) {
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

std::size_t ManualTime::blockedSleepersLocked() const {
    // A sleeper whose deadline a move reached is awake, whether or not it ran yet.
    return static_cast<std::size_t>(
        std::count_if(sleepers_.begin(), sleepers_.end(),
                      [this](const auto& entry) { return entry.second.deadline > now_; }));
}

bool ManualTime::quietLocked(std::size_t sleepers) const {
    return readyOwners_ == 0 && activeTasks_ == 0 && blockedSleepersLocked() >= sleepers;
}

std::size_t ManualTime::sleeperCount() const {
    std::lock_guard lock(mutex_);
    return blockedSleepersLocked();
}

bool ManualTime::waitForSleepers(std::size_t count, double realTimeoutSeconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, secondsToDuration(realTimeoutSeconds),
                             [&] { return quietLocked(count); });
}

ManualTime::ObserverToken
ManualTime::addObserver(std::function<void()> observer,
                        std::function<std::optional<Clock::time_point>()> nextDue) {
    auto entry = std::make_shared<Observer>();
    entry->run = std::move(observer);
    entry->nextDue = std::move(nextDue);
    std::lock_guard lock(mutex_);
    const ObserverToken token = nextToken_++;
    observers_.emplace(token, std::move(entry));
    return token;
}

void ManualTime::removeObserver(ObserverToken token) {
    std::function<void()> released;
    std::function<std::optional<Clock::time_point>()> releasedNextDue;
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

bool ManualTime::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signalled,
                           Clock::time_point deadline, const std::function<bool()>& tryFinish,
                           std::uint64_t& sleeper) {
    if (tryFinish()) {
        return true;
    }
    if (clock_.now() >= deadline) {
        return false;
    }
    // A move notifies under the waiter's lock, so it cannot slip in between the check of the
    // time and the wait.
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
        if (clock_.now() >= deadline) {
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

std::uint64_t ManualTime::addSleeper(Clock::time_point deadline) {
    std::lock_guard lock(mutex_);
    return addSleeperLocked(deadline);
}

void ManualTime::removeSleeper(std::uint64_t sleeper) {
    std::lock_guard lock(mutex_);
    removeSleeperLocked(sleeper);
}

std::uint64_t ManualTime::addSleeperLocked(Clock::time_point deadline) {
    const auto sleeper = nextSleeper_++;
    const bool parked = taskTime == this;
    if (parked) {
        --activeTasks_;
    }
    sleepers_.emplace(sleeper, Sleeper{deadline, parked});
    changed_.notify_all();
    return sleeper;
}

void ManualTime::removeSleeperLocked(std::uint64_t sleeper) {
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

void ManualTime::noteReady(bool ready) {
    std::lock_guard lock(mutex_);
    if (ready) {
        ++readyOwners_;
        ++workStarts_;
    } else {
        --readyOwners_;
        changed_.notify_all();
    }
}

void ManualTime::noteBusy(bool busy, bool taskThread) {
    std::lock_guard lock(mutex_);
    if (busy) {
        ++activeTasks_;
        ++workStarts_;
    } else {
        --activeTasks_;
        changed_.notify_all();
    }
    if (taskThread) {
        taskTime = busy ? this : nullptr;
    }
}

} // namespace halcyra::dispatch
