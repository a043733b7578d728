#include "Dispatch/Clock.h"

#include <cmath>

namespace halcyra::dispatch {

Clock::time_point SteadyClock::now() const {
    return std::chrono::steady_clock::now();
}

Clock::time_point ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::advance(duration by) {
    std::lock_guard lock(mutex_);
    now_ += by;
}

void ManualClock::advance(double seconds) {
    advance(secondsToDuration(seconds));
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
