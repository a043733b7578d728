#include "Dispatch/Clock.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace halcyra::dispatch {

Clock::time_point SteadyClock::now() const {
    return std::chrono::steady_clock::now();
}

Clock::time_point ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::advance(duration by) {
    std::vector<std::shared_ptr<const std::function<void()>>> toNotify;
    {
        std::lock_guard lock(mutex_);
        if (by > duration::zero()) {
            now_ += by;
        }
        toNotify.reserve(observers_.size());
        for (const auto& [token, observer] : observers_) {
            toNotify.push_back(observer);
        }
    }
    for (const auto& observer : toNotify) {
        (*observer)();
    }
}

void ManualClock::advance(double seconds) {
    advance(secondsToDuration(seconds));
}

ManualClock::ObserverToken ManualClock::addObserver(std::function<void()> observer) {
    auto shared = std::make_shared<const std::function<void()>>(std::move(observer));
    std::lock_guard lock(mutex_);
    const ObserverToken token = nextToken_++;
    observers_.emplace(token, std::move(shared));
    return token;
}

void ManualClock::removeObserver(ObserverToken token) {
    std::shared_ptr<const std::function<void()>> removed;
    std::lock_guard lock(mutex_);
    if (auto it = observers_.find(token); it != observers_.end()) {
        removed = std::move(it->second);
        observers_.erase(it);
    }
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
