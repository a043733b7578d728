#pragma once

#include <chrono>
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
    time_point now() const override;
    void advance(duration by);
    void advance(double seconds);

private:
    mutable std::mutex mutex_;
    time_point now_{};
};

// Converts seconds (negative counts as zero) to the clock's duration.
Clock::duration secondsToDuration(double seconds);

} // namespace halcyra::dispatch
