#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace halcyra::dispatch {

// Monotonic time source. The main run loop's timers and delayed main-queue tasks read it, so
// tests can inject a ManualClock and let long windows pass instantly.
class Clock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
};

class SteadyClock final : public Clock {
public:
    time_point now() const override;
};

// A clock that moves only when told; thread-safe.
class ManualClock final : public Clock {
public:
    using ObserverToken = std::uint64_t;

    time_point now() const override;
    // A span of zero or less leaves the clock where it is: it never runs backwards.
    void advance(duration by);
    void advance(double seconds);

    // Whoever waits for this clock's time (a queue, the main run loop) registers here to be
    // woken after every advance. Observers run on the advancing thread, outside the clock's
    // lock; one may still be running when removeObserver returns, so it must hold its target
    // weakly.
    ObserverToken addObserver(std::function<void()> observer);
    void removeObserver(ObserverToken token);

private:
    mutable std::mutex mutex_;
    time_point now_{};
    ObserverToken nextToken_ = 1;
    std::map<ObserverToken, std::shared_ptr<const std::function<void()>>> observers_;
};

// Converts seconds (negative counts as zero) to the clock's duration.
Clock::duration secondsToDuration(double seconds);

} // namespace halcyra::dispatch
