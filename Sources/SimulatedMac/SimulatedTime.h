#pragma once

#include "Dispatch/Clock.h"
#include "ManualTime/ManualTime.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace halcyra::platform {
class Environment;
}

namespace halcyra::sim {

class SimulatedWorld;

// The simulated Mac's time under control. With HALCYRA_SIM_CLOCK=manual in the agent's
// environment one manual clock, started at the real time of the start, measures every delay,
// timeout, timer and time stamp of the agent and of the world around it, and moves only when
// told: a night, a cool-down or a week passes in moments, in the order it would have happened.
class SimulatedTime final {
public:
    static constexpr const char* clockVariable = "HALCYRA_SIM_CLOCK";
    // How long, in real time, an advance may wait for everything to come to rest, in all.
    static constexpr double defaultRestTimeoutSeconds = 8.0;
    // The longest jump of the wall clock, either way: far beyond any asked for, and safely
    // inside the clock's range.
    static constexpr double maxWallJumpSeconds = 100.0 * 365 * 24 * 3600;

    // The time `environment` asks for: manual for "manual", real time (null) when the variable
    // is unset, empty or "real". Any other value runs on real time too, and `problem` says why.
    static std::shared_ptr<SimulatedTime> fromEnvironment(const platform::Environment& environment,
                                                          std::string& problem);

    explicit SimulatedTime(double restTimeoutSeconds = defaultRestTimeoutSeconds);
    SimulatedTime(const SimulatedTime&) = delete;
    SimulatedTime& operator=(const SimulatedTime&) = delete;

    const std::shared_ptr<dispatch::ManualClock>& clock() const { return clock_; }
    // The clock's time, which knows when everything on it is at rest.
    const std::shared_ptr<dispatch::ManualTime>& manualTime() const { return time_; }
    double restTimeoutSeconds() const { return restTimeoutSeconds_; }
    // Makes the clock the world's and the main loop's; before anything is scheduled on either.
    void install(SimulatedWorld& world) const;

    // The wall view, and how far the steady view has moved since the start.
    dispatch::Clock::wall_time_point wallNow() const;
    double elapsedSeconds() const;

    // Lets `seconds` pass (negative or NaN: none): moves the clock to each moment within the
    // span at which something comes due, lets everything that then runs come to rest before
    // moving on, and returns once all is at rest at the end. At rest means: no queue on the
    // clock and not the main loop has work ready or a task at work, other than one asleep on
    // the clock or, on the main thread, waiting (RunLoop::Waiting). A thread of its own that
    // wakes from a sleep on the clock is not waited for; the agent sleeps only in queue tasks.
    // One advance at a time; any thread but the main one, which it waits for. False when the agent
    // did not come to rest within restTimeoutSeconds() of real time: the clock then stands where it
    // had got to.
    bool advance(double seconds);
    // Moves only the wall view, forwards or backwards: the Mac's time set anew, or a night
    // asleep.
    void jumpWall(double seconds);

    // Runs at the end of every advance, once all is at rest: for what runs beside the clock and
    // must catch up before the advance is over (the log's writes).
    void setCatchUp(std::function<void()> catchUp);

private:
    bool comeToRest(std::chrono::steady_clock::time_point realDeadline) const;

    const std::shared_ptr<dispatch::ManualTime> time_;
    const std::shared_ptr<dispatch::ManualClock> clock_;
    const dispatch::Clock::time_point start_;
    const double restTimeoutSeconds_;
    std::mutex advancing_;
    std::function<void()> catchUp_;
};

} // namespace halcyra::sim
