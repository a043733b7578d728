#pragma once

#include <chrono>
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

class RunLoop;

namespace detail {
class SerialQueueCore;
}

// The one source of time: a steady view for delays, timers and timeouts, and a wall view for
// time stamps. Everything that waits or reads the time takes a Clock, so tests can inject a
// ManualClock and let long windows pass instantly. Thread-safe.
class Clock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;
    using wall_time_point = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    // Steady view: never runs backwards.
    virtual time_point now() const = 0;
    // Wall view; a ManualClock moves both together.
    virtual wall_time_point wallNow() const = 0;
    // Blocks the calling thread until `seconds` (negative/NaN = 0) of this clock have passed.
    // SteadyClock: a real sleep. ManualClock: until an advance moves it past the target.
    virtual void sleepFor(double seconds) const = 0;
    // Blocks the calling thread until this clock reaches `deadline`; returns at once when it
    // has. A loop that sleeps in steps towards a moment of its own asks for that moment, not a
    // span measured from an earlier reading, so time that passed meanwhile is not slept again.
    virtual void sleepUntil(time_point deadline) const = 0;

    // The process's real clock (one shared SteadyClock instance).
    static std::shared_ptr<Clock> system();
};

// Real time: std::chrono::steady_clock and std::chrono::system_clock.
class SteadyClock final : public Clock {
public:
    time_point now() const override;
    wall_time_point wallNow() const override;
    void sleepFor(double seconds) const override;
    void sleepUntil(time_point deadline) const override;
};

// A clock that moves only when told; thread-safe.
//
// Waiting on it never polls in real time: sleepFor, Semaphore waits with this clock and the
// queues and run loop that use it block until an advance (or their own work) wakes them.
class ManualClock : public Clock {
public:
    using ObserverToken = std::uint64_t;

    // The steady view starts at its epoch, the wall view at `wallStart`.
    explicit ManualClock(wall_time_point wallStart = std::chrono::system_clock::now());

    time_point now() const override;
    wall_time_point wallNow() const override;
    void sleepFor(double seconds) const override;
    void sleepUntil(time_point deadline) const override;

    // Moves the steady and the wall view together, then wakes every sleeper, every semaphore
    // waiter and every observer. A span of zero or less moves nothing (the steady view never
    // runs backwards) but still wakes them.
    void advance(duration by);
    void advance(double seconds);
    // For whoever steps time while other threads may start work (a request from outside):
    // quietMark() is a mark of this moment when the clock is quiet (as waitForSleepers(0, ...)
    // sees it), none otherwise; advanceIfQuiet moves the clock as advance does only if no work
    // has started since that mark, checked under the lock every start of work reports under.
    // So a deadline that work added after the mark is never stepped over, and no task that
    // starts meanwhile sees the clock move under it. False, moving nothing, otherwise.
    std::optional<std::uint64_t> quietMark() const;
    bool advanceIfQuiet(duration by, std::uint64_t mark);
    // Moves only the wall view, forwards or backwards: a user changing the system time. Wakes
    // no one, since nothing waits for the wall view.
    void jumpWall(duration by);

    // For deterministic tests: the threads blocked right now in sleepFor or in a Semaphore wait
    // on this clock. A thread counts from the moment it finds it must wait until whatever ends
    // its wait happens: the advance that reaches its deadline or the signal it takes, not the
    // later moment it gets to run. So a test that waits for a sleeper and then advances never
    // moves the clock twice past a worker that is still waking up.
    std::size_t sleeperCount() const;
    // Blocks in real time until at least `count` threads are blocked on this clock and every
    // serial queue on this clock, and the main run loop when it runs on it, is quiet: no task
    // ready to run and none running, unless the running one is itself blocked on this clock
    // (then what waits behind it cannot start either) or, on the main thread, waits in a nested
    // loop or outside it. Then nothing can happen until the next advance, so a test may step
    // time knowing that every worker has seen the last step. False when `realTimeoutSeconds`
    // pass first; a timeout of zero only looks.
    bool waitForSleepers(std::size_t count, double realTimeoutSeconds) const;

    // The earliest moment after now at which something on this clock comes due: a blocked
    // sleeper's deadline or what an observer reports (a queue's delayed task or timer, a
    // main-loop timer). None when nothing waits for the clock. Whoever lets time pass step by
    // step advances to it, waits for quiet, and asks again, so everything runs in time order.
    std::optional<time_point> nextDeadline() const;

    // Whoever waits for this clock's time (a queue, the main run loop, a semaphore) registers
    // here to be woken after every advance, and may say when it next needs the clock to move
    // (`nextDue`, for nextDeadline; empty: never). Both run outside the clock's lock, the
    // observer on the advancing thread. Once removeObserver returns neither is running nor runs
    // again, so they may refer to their target directly; called from inside that very observer,
    // removeObserver cannot wait for it and returns while it goes on. An observer must not wait
    // for a thread that is removing it.
    ObserverToken addObserver(std::function<void()> observer,
                              std::function<std::optional<time_point>()> nextDue = {}) const;
    void removeObserver(ObserverToken token) const;

private:
    friend class Semaphore;
    friend class RunLoop;
    friend class detail::SerialQueueCore;

    struct Sleeper {
        time_point deadline;
        // It is a queue's running task, counted as quiet while it sleeps.
        bool parkedTask = false;
    };

    struct Observer {
        std::function<void()> run;
        std::function<std::optional<time_point>()> nextDue;
        // Threads running it right now (one entry per nested or concurrent run).
        std::vector<std::thread::id> runners;
        bool removed = false;
    };

    // Blocks on `signalled` (`lock` held, as condition_variable::wait) until `tryFinish()`
    // returns true or this clock reaches `deadline`; true in the first case. `tryFinish` runs
    // under `lock` and is not called again once it returned true, so it may take what it waited
    // for. Whoever makes it true must notify `signalled` under `lock`'s mutex. The lock may be
    // released and taken again before this returns.
    // `sleeper` receives the waiter's entry while it waits, so a signaller can end it early
    // with removeSleeper; it is 0 again when this returns.
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signalled,
                   time_point deadline, const std::function<bool()>& tryFinish,
                   std::uint64_t& sleeper) const;
    std::uint64_t addSleeper(time_point deadline) const;
    // Repeatable; unknown entries are ignored.
    void removeSleeper(std::uint64_t sleeper) const;
    std::uint64_t addSleeperLocked(time_point deadline) const;
    void removeSleeperLocked(std::uint64_t sleeper) const;
    void sleepUntilLocked(std::unique_lock<std::mutex>& lock, time_point target) const;
    // Moves both views (`by` > 0) and marks the queue tasks whose sleep ends as at work.
    void moveLocked(duration by);
    std::size_t blockedSleepersLocked() const;
    bool quietLocked(std::size_t sleepers) const;

    // Calls `call` on every observer as a runner of it, so that removeObserver waits for it.
    void forEachObserver(const std::function<void(Observer&)>& call) const;

    // Reported by the serial queues on this clock, and by the main run loop (ready work; busy
    // with a task that is not waiting).
    void noteQueueReady(bool ready) const;
    void beginQueueTask() const;
    void endQueueTask() const;
    void noteLoopBusy(bool busy) const;

    mutable std::mutex mutex_;
    // Notified on every advance and every change of the sleeper count.
    mutable std::condition_variable changed_;
    // Notified whenever an observer finishes a run.
    mutable std::condition_variable observerDone_;
    time_point now_{};
    wall_time_point wall_;
    // Each blocked thread's deadline, by entry.
    mutable std::map<std::uint64_t, Sleeper> sleepers_;
    mutable std::uint64_t nextSleeper_ = 1;
    // Queues with tasks ready to run, and queue tasks running and not asleep on this clock.
    mutable std::size_t readyQueues_ = 0;
    mutable std::size_t activeTasks_ = 0;
    // Counts every start of work: a queue with work ready, a task at work, a sleep that ends.
    mutable std::uint64_t workStarts_ = 0;
    mutable ObserverToken nextToken_ = 1;
    mutable std::map<ObserverToken, std::shared_ptr<Observer>> observers_;
};

// Converts seconds (negative or NaN count as zero) to the clock's duration.
Clock::duration secondsToDuration(double seconds);

} // namespace halcyra::dispatch
