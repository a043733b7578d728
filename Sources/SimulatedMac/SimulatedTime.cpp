#include "SimulatedMac/SimulatedTime.h"

#include "Dispatch/RunLoop.h"
#include "Platform/Environment.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace halcyra::sim {

std::shared_ptr<SimulatedTime>
SimulatedTime::fromEnvironment(const platform::Environment& environment, std::string& problem) {
    const auto value = environment.value(clockVariable);
    if (!value || value->empty() || *value == "real") {
        return nullptr;
    }
    if (*value == "manual") {
        return std::make_shared<SimulatedTime>();
    }
    problem = std::string(clockVariable) + " is \"" + *value +
              "\", which is neither manual nor real; running on real time.";
    return nullptr;
}

SimulatedTime::SimulatedTime(double restTimeoutSeconds)
    : time_(dispatch::ManualTime::make(std::chrono::system_clock::now())), clock_(time_->clock()),
      start_(clock_->now()), restTimeoutSeconds_(restTimeoutSeconds) {}

void SimulatedTime::install(SimulatedWorld& world) const {
    world.setClock(clock_);
    dispatch::RunLoop::main().setClock(clock_);
}

dispatch::Clock::wall_time_point SimulatedTime::wallNow() const {
    return clock_->wallNow();
}

double SimulatedTime::elapsedSeconds() const {
    return std::chrono::duration<double>(clock_->now() - start_).count();
}

bool SimulatedTime::comeToRest(std::chrono::steady_clock::time_point realDeadline) const {
    // Most steps come to rest within microseconds: looking a few times first spares this thread
    // a sleep and a wake-up each step.
    for (int look = 0; look < 200; ++look) {
        if (time_->waitForSleepers(0, 0)) {
            return true;
        }
        std::this_thread::yield();
    }
    const double left =
        std::chrono::duration<double>(realDeadline - std::chrono::steady_clock::now()).count();
    return left > 0 && time_->waitForSleepers(0, left);
}

bool SimulatedTime::advance(double seconds) {
    std::lock_guard advancing(advancing_);
    const auto realDeadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(restTimeoutSeconds_));
    const auto end = clock_->now() + dispatch::secondsToDuration(seconds);
    // Each step ends where the next thing comes due, so what one moment's work schedules for a
    // moment within the span runs in its turn. A request from outside may start work at any
    // time; a step that would move the clock under it, or past what it scheduled, is taken
    // again once all is at rest.
    for (;;) {
        if (!comeToRest(realDeadline)) {
            return false;
        }
        const auto mark = time_->quietMark();
        if (!mark) {
            continue;
        }
        const auto now = clock_->now();
        const auto next = time_->nextDeadline();
        const auto target = next && *next <= end ? *next : end;
        if (target > now && !time_->advanceIfQuiet(target - now, *mark)) {
            continue;
        }
        if (target == end) {
            break;
        }
    }
    if (!comeToRest(realDeadline)) {
        return false;
    }
    if (catchUp_) {
        catchUp_();
    }
    return true;
}

void SimulatedTime::jumpWall(double seconds) {
    if (seconds != seconds) {
        return;
    }
    clock_->jumpWall(
        std::chrono::duration_cast<dispatch::Clock::duration>(std::chrono::duration<double>(
            std::clamp(seconds, -maxWallJumpSeconds, maxWallJumpSeconds))));
}

void SimulatedTime::setCatchUp(std::function<void()> catchUp) {
    std::lock_guard advancing(advancing_);
    catchUp_ = std::move(catchUp);
}

} // namespace halcyra::sim
