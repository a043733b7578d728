#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace halcyra::dispatch {

// What work that runs on a clock that moves only when told (a serial queue, the main loop) holds
// of that clock, from Clock::follow. While it lives the clock calls the owner's `moved` after
// every move and, for whoever moves the clock step by step, asks its `nextDue` when the owner
// next needs the clock to move. Through it the owner also says what it does, so that whoever
// moves the clock can tell when all its work is at rest: each call reports a change of what the
// owner said last, made under the owner's own lock, so one owner's reports arrive in order.
// Destroying it ends the calls (waiting for one running on another thread; from inside `moved`
// itself it cannot wait, and returns while that call goes on) and takes back what it reported.
class ClockFollower {
public:
    // How the owner's running task counts while it sleeps on the clock.
    enum class Kind {
        // Runs one task at a time on the thread that reports it busy, and nothing waiting behind
        // it can start before it ends: while that task sleeps on the clock, the owner is at rest.
        serialQueue,
        // A task at work stays at work while it sleeps on the clock; the owner reports instead
        // when its task waits (in a nested loop, or for something outside it).
        mainLoop,
    };

    virtual ~ClockFollower() = default;
    // The owner has work ready or due that has not started (true), or no longer (false).
    virtual void setReady(bool ready) = 0;
    // A task of the owner is at work (true), or no longer (false): it ended, or it waits.
    virtual void setBusy(bool busy) = 0;
};

// A waiter's entry on its clock while it waits in Clock::waitUntil, for whoever ends its wait.
struct ClockWait {
    // Set by a clock that counts its waiters; 0 on any other and once the wait has ended.
    std::uint64_t entry = 0;
};

// The one source of time: a steady view for delays, timers and timeouts, and a wall view for
// time stamps. Everything that waits or reads the time takes a Clock, so tests can inject one
// that moves only when told and let long windows pass instantly. Thread-safe.
class Clock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;
    using wall_time_point = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    // Steady view: never runs backwards.
    virtual time_point now() const = 0;
    // Wall view; a clock that moves only when told moves both together.
    virtual wall_time_point wallNow() const = 0;
    // Blocks the calling thread until `seconds` (negative/NaN = 0) of this clock have passed:
    // a real sleep on real time; on a clock that moves only when told, until it is moved past
    // the target.
    virtual void sleepFor(double seconds) const = 0;
    // Blocks the calling thread until this clock reaches `deadline`; returns at once when it
    // has. A loop that sleeps in steps towards a moment of its own asks for that moment, not a
    // span measured from an earlier reading, so time that passed meanwhile is not slept again.
    virtual void sleepUntil(time_point deadline) const = 0;

    // Blocks on `signalled` (`lock` held, as condition_variable::wait) until `tryFinish()`
    // returns true or this clock reaches `deadline`; true in the first case. `tryFinish` runs
    // under `lock` and is not called again once it returned true, so it may take what it waited
    // for. Whoever makes it true notifies `signalled` under `lock`'s mutex and ends `wait` with
    // endWait. The lock may be released and taken again before this returns. A clock that moves
    // by itself waits the time left in real time.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signalled,
                           time_point deadline, const std::function<bool()>& tryFinish,
                           ClockWait& wait) const;
    // Ends `wait` from the side of whoever made its waiter's `tryFinish` true: a clock that
    // counts its waiters no longer counts it from here on, before its thread gets to run.
    // Repeatable. Nothing to do on a clock that moves by itself.
    virtual void endWait(ClockWait& wait) const;

    // Whether this clock moves by itself, as real time does. One that moves only when told
    // never reaches a deadline by waiting in real time: what waits on it follows it instead,
    // and the main loop's runFor moves it itself.
    virtual bool movesByItself() const;
    // Work on a clock that moves only when told follows it through the returned follower (see
    // ClockFollower); null on a clock that moves by itself, which needs none of it.
    virtual std::unique_ptr<ClockFollower>
    follow(ClockFollower::Kind kind, std::function<void()> moved,
           std::function<std::optional<time_point>()> nextDue) const;
    // Moves a clock that moves only when told forward by `by` (zero or less: not at all, but it
    // still wakes what waits on it). A clock that moves by itself takes no orders: nothing.
    virtual void advance(duration by);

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
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signalled,
                   time_point deadline, const std::function<bool()>& tryFinish,
                   ClockWait& wait) const override;
};

// Converts seconds (negative or NaN count as zero) to the clock's duration.
Clock::duration secondsToDuration(double seconds);

} // namespace halcyra::dispatch
