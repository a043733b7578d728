#pragma once

#include "Dispatch/Clock.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace halcyra::dispatch {

class ManualTime;

// A clock that moves only when told; thread-safe. It belongs to a ManualTime, which knows
// everything that waits on it and keeps the two alive together.
//
// Waiting on it never polls in real time: sleepFor, Semaphore waits with this clock and the
// queues and run loop that use it block until a move (or their own work) wakes them.
class ManualClock final : public Clock {
public:
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    time_point now() const override;
    wall_time_point wallNow() const override;
    void sleepFor(double seconds) const override;
    void sleepUntil(time_point deadline) const override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signalled,
                   time_point deadline, const std::function<bool()>& tryFinish,
                   ClockWait& wait) const override;
    void endWait(ClockWait& wait) const override;
    bool movesByItself() const override { return false; }
    std::unique_ptr<ClockFollower>
    follow(ClockFollower::Kind kind, std::function<void()> moved,
           std::function<std::optional<time_point>()> nextDue) const override;

    // Moves the steady and the wall view together, then wakes every sleeper, every semaphore
    // waiter and every follower. A span of zero or less moves nothing (the steady view never
    // runs backwards) but still wakes them.
    void advance(duration by) override;
    void advance(double seconds);
    // Moves only the wall view, forwards or backwards: a user changing the system time. Wakes
    // no one, since nothing waits for the wall view.
    void jumpWall(duration by);

private:
    friend class ManualTime;
    explicit ManualClock(ManualTime& time) : time_(time) {}

    ManualTime& time_;
};

// Time that moves only when told: one ManualClock, and everything that waits on it (threads
// asleep on it, the serial queues and the main run loop that follow it), so that whoever moves
// it can wait until all of that is at rest and step from one moment something comes due to the
// next. Thread-safe. Made only by make(); the clock keeps it alive as long as anything holds
// either.
class ManualTime : public std::enable_shared_from_this<ManualTime> {
    struct Made {
        explicit Made() = default;
    };

public:
    // The steady view starts at its epoch, the wall view at `wallStart`.
    static std::shared_ptr<ManualTime>
    make(Clock::wall_time_point wallStart = std::chrono::system_clock::now());
    ManualTime(Made, Clock::wall_time_point wallStart);
    ManualTime(const ManualTime&) = delete;
    ManualTime& operator=(const ManualTime&) = delete;

    // The clock, to give to queues, the main loop and the world; it keeps this alive.
    std::shared_ptr<ManualClock> clock();

    // The threads blocked right now in a sleep or a Semaphore wait on the clock. A thread counts
    // from the moment it finds it must wait until whatever ends its wait happens: the move that
    // reaches its deadline or the signal it takes, not the later moment it gets to run. So a
    // test that waits for a sleeper and then moves the clock never moves it twice past a worker
    // that is still waking up.
    std::size_t sleeperCount() const;
    // Blocks in real time until at least `count` threads are blocked on the clock and every
    // serial queue on it, and the main run loop when it runs on it, is quiet: no task ready to
    // run and none running, unless the running one is itself blocked on the clock (then what
    // waits behind it cannot start either) or, on the main thread, waits in a nested loop or
    // outside it. Then nothing can happen until the next move, so a test may step time knowing
    // that every worker has seen the last step. False when `realTimeoutSeconds` pass first; a
    // timeout of zero only looks.
    bool waitForSleepers(std::size_t count, double realTimeoutSeconds) const;

    // For whoever steps time while other threads may start work (a request from outside):
    // quietMark() is a mark of this moment when all is quiet (as waitForSleepers(0, ...) sees
    // it), none otherwise; advanceIfQuiet moves the clock as its advance does only if no work
    // has started since that mark, checked under the lock every start of work reports under.
    // So a deadline that work added after the mark is never stepped over, and no task that
    // starts meanwhile sees the clock move under it. False, moving nothing, otherwise.
    std::optional<std::uint64_t> quietMark() const;
    bool advanceIfQuiet(Clock::duration by, std::uint64_t mark);

    // The earliest moment after now at which something on the clock comes due: a blocked
    // sleeper's deadline or what a follower reports (a queue's delayed task or timer, a
    // main-loop timer). None when nothing waits for the clock. Whoever lets time pass step by
    // step advances to it, waits for quiet, and asks again, so everything runs in time order.
    std::optional<Clock::time_point> nextDeadline() const;

private:
    friend class ManualClock;
    class Follower;

    using ObserverToken = std::uint64_t;

    struct Sleeper {
        Clock::time_point deadline;
        // It is a queue's running task, counted as quiet while it sleeps.
        bool parkedTask = false;
    };

    struct Observer {
        std::function<void()> run;
        std::function<std::optional<Clock::time_point>()> nextDue;
        // Threads running it right now (one entry per nested or concurrent run).
        std::vector<std::thread::id> runners;
        bool removed = false;
    };

    // Called after every move, on the moving thread, and asked for nextDeadline; both outside
    // the lock. Once removeObserver returns neither is running nor runs again; called from
    // inside that very observer, removeObserver cannot wait for it and returns while it goes
    // on. An observer must not wait for a thread that is removing it.
    ObserverToken addObserver(std::function<void()> observer,
                              std::function<std::optional<Clock::time_point>()> nextDue = {});
    void removeObserver(ObserverToken token);
    // Calls `call` on every observer as a runner of it, so that removeObserver waits for it.
    void forEachObserver(const std::function<void(Observer&)>& call) const;

    // ManualClock's work, under the one lock.
    void sleepUntil(Clock::time_point deadline);
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signalled,
                   Clock::time_point deadline, const std::function<bool()>& tryFinish,
                   std::uint64_t& sleeper);
    void advance(Clock::duration by);
    void sleepUntilLocked(std::unique_lock<std::mutex>& lock, Clock::time_point target);
    // Moves both views (`by` > 0) and marks the queue tasks whose sleep ends as at work.
    void moveLocked(Clock::duration by);

    std::uint64_t addSleeper(Clock::time_point deadline);
    // Repeatable; unknown entries are ignored.
    void removeSleeper(std::uint64_t sleeper);
    std::uint64_t addSleeperLocked(Clock::time_point deadline);
    void removeSleeperLocked(std::uint64_t sleeper);
    std::size_t blockedSleepersLocked() const;
    bool quietLocked(std::size_t sleepers) const;

    // What the followers report (see ClockFollower); `taskThread` for a serial queue's task,
    // which is quiet while it sleeps on the clock.
    void noteReady(bool ready);
    void noteBusy(bool busy, bool taskThread);

    ManualClock clock_{*this};
    // The one lock: the time, the sleepers, the observers and every count of work, so that a
    // move and every start of work exclude each other.
    mutable std::mutex mutex_;
    // Notified on every move and every change of the sleeper count or of work at rest.
    mutable std::condition_variable changed_;
    // Notified whenever an observer finishes a run.
    mutable std::condition_variable observerDone_;
    Clock::time_point now_{};
    Clock::wall_time_point wall_;
    // Each blocked thread's deadline, by entry.
    std::map<std::uint64_t, Sleeper> sleepers_;
    std::uint64_t nextSleeper_ = 1;
    // Queues and loops with work ready to run, and their tasks at work (running and not asleep
    // on the clock or waiting).
    std::size_t readyOwners_ = 0;
    std::size_t activeTasks_ = 0;
    // Counts every start of work: work ready, a task at work, a sleep of a queue task that ends.
    std::uint64_t workStarts_ = 0;
    ObserverToken nextToken_ = 1;
    std::map<ObserverToken, std::shared_ptr<Observer>> observers_;
};

} // namespace halcyra::dispatch
