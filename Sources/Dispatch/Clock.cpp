#include "Dispatch/Clock.h"

#include <algorithm>
#include <thread>

namespace halcyra::dispatch {

std::shared_ptr<Clock> Clock::system() {
    // Never destroyed: detached queue threads may still ask for it while the process exits.
    static const auto* const clock = new std::shared_ptr<Clock>(std::make_shared<SteadyClock>());
    return *clock;
}

bool Clock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signalled,
                      time_point deadline, const std::function<bool()>& tryFinish,
                      ClockWait& /*wait*/) const {
    return signalled.wait_until(lock, std::chrono::steady_clock::now() + (deadline - now()),
                                tryFinish);
}

void Clock::endWait(ClockWait& /*wait*/) const {}

bool Clock::movesByItself() const {
    return true;
}

// The callbacks are taken by value for the clocks that keep them; real time keeps none.
// NOLINTBEGIN(performance-unnecessary-value-param)
std::unique_ptr<ClockFollower>
Clock::follow(ClockFollower::Kind /*kind*/, std::function<void()> /*moved*/,
              std::function<std::optional<time_point>()> /*nextDue*/) const {
    return nullptr;
}
// NOLINTEND(performance-unnecessary-value-param)

void Clock::advance(duration /*by*/) {}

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

bool SteadyClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signalled,
                            time_point deadline, const std::function<bool()>& tryFinish,
                            ClockWait& /*wait*/) const {
    return signalled.wait_until(lock, deadline, tryFinish);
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
