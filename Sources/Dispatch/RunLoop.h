#pragma once

#include "Dispatch/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace halcyra::dispatch {

// The main thread's run loop: drains the main queue and fires main-thread timers. The entry
// code runs it forever; tests drive it.
//
// Only the main thread (the process's first thread) drives the loop: called on any other
// thread, run, runFor and runUntilIdle return at once and runUntil returns the condition's
// value without running anything. Tasks and timers run one at a time, never nested in one
// another unless a task itself drives the loop. A timer or delayed task that comes due is
// queued behind the tasks already waiting.
//
// The loop's clock decides when timers and delayed main-queue tasks are due. With the default
// clock (or any clock that moves by itself) every run function waits in real time. With a clock
// that moves only when told:
// - runFor(s) never waits: it runs what is ready, then moves the clock forward to the next
//   timer or delayed task due within the s seconds, runs it and whatever is then ready, and so
//   on in due order; finally it sets the clock to exactly s seconds past its start and runs
//   what is due then. A 15-second window thus passes instantly, and the clock ends s seconds
//   on even if nothing was scheduled.
// - runUntil, run and runUntilIdle never move the clock. They run what is ready and what is
//   due at the clock's current time (also after another thread moves it), and runUntil and
//   run wait for tasks posted from other threads. runUntil's timeout is then measured in real
//   time, as a safety net for work done on other threads; to let time pass, use runFor or
//   move the clock.
// - The loop tells the clock whether it has work ready or due and whether a task is at work
//   (not while that task waits in a nested run of the loop or, marked by Waiting, outside it),
//   so that whoever waits for all work on the clock to rest counts the main thread as it counts
//   the queues.
class RunLoop {
public:
    using TaskToken = std::uint64_t;

    static RunLoop& main();

    // Runs until stop() is called: it returns after the task or timer during which stop()
    // came. A stop() while the loop is not running makes the next run() return at once.
    void run();
    // Callable from any thread.
    void stop();

    // Runs until `condition` holds (checked first and after each task or timer) or
    // `timeoutSeconds` of the loop's clock pass; returns the condition's last value.
    bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);
    // Runs for the given span of the loop's clock.
    void runFor(double seconds);
    // Runs every task that is ready and every timer that is due now, then returns; this
    // includes tasks those post for right away (so a task that keeps posting itself keeps it
    // busy, as it does runFor on a clock that moves only when told).
    void runUntilIdle();

    // Drops every task and timer that has not run yet, without running it (test fixtures use
    // it to leave the loop clean). Dropped timers never fire.
    void discardAll();

    // Replaces the clock of the main-thread timers and delayed main-queue tasks (tests); null
    // restores the real clock. Pending timers keep the time they had left.
    void setClock(std::shared_ptr<Clock> clock);
    std::shared_ptr<Clock> clock() const;

    // Lets another event loop host this one (the application's run loop on a Mac): `hook` is
    // called on the thread that adds work, outside the loop's lock, whenever a task or timer is
    // added, the clock is changed, or a move of a clock that moves only when told makes
    // something due, so the host can schedule runUntilIdle() on the main thread and, on a clock
    // that moves by itself, arm a timer of its own for nextDueTime(). An empty hook removes it.
    void setWakeUpHook(std::function<void()> hook);
    // When the earliest delayed task or timer comes due, on the loop's clock; none when none.
    std::optional<Clock::time_point> nextDueTime() const;

    // Marks, for its lifetime, that the running task waits for something outside this loop (a
    // modal alert's answer, in another event loop that hosts this one): on a clock that moves
    // only when told the main thread then counts as at rest, as it does while the loop itself
    // waits for work.
    // Main thread only.
    class Waiting {
    public:
        explicit Waiting(RunLoop& loop);
        ~Waiting();
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

    private:
        RunLoop& loop_;
    };

    // The main queue and main-thread timers are built on these; callable from any thread.
    void perform(std::function<void()> task);
    // Runs `task` on the main thread once `delay` of the loop's clock has passed; the token
    // lets cancelPerform take it back before it is due.
    TaskToken performAfter(Clock::duration delay, std::function<void()> task);
    // False when the task is no longer scheduled (already due, run or cancelled).
    bool cancelPerform(TaskToken token);

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    struct State;

    RunLoop();
    ~RunLoop();

    bool runOne();
    void wakeHost();
    void waitForWork(const Clock::time_point* clockLimit,
                     const std::chrono::steady_clock::time_point* realLimit);
    void runSteppedWindow(Clock& clock, Clock::time_point end);

    std::unique_ptr<State> state_;
};

} // namespace halcyra::dispatch
