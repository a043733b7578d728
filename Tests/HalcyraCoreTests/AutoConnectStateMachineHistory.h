#pragma once

#include "AutoConnectStateMachineTestSupport.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace halcyra::enginetest {

// One step of a generated history: the world moves, then one event reaches the engine. The
// replay fills in what only the world knows at that moment: the event's now from the wall
// clock, isScreenLocked from the lock, and the attempt identifier of a connect result.
struct HistoryStep {
    Event event;
    // Seconds that pass on both clocks before the event.
    double elapse = 0.0;
    // Then the wall clock alone moves by this much: set forward, or back when negative.
    double wallClockJump = 0.0;
    // The screen locks just before the event; the engine only hears of it through later facts.
    bool locksScreen = false;
    // For a connect result: which identifier it carries, or which running connect ends.
    std::uint32_t pick = 0;
};

std::ostream& operator<<(std::ostream& out, const HistoryStep& step);

enum class HistoryMode {
    // Any event at any moment: timers fire whether asked for or not, connect results arrive
    // under any identifier, boot comes again at any point. Shows the engine total.
    Arbitrary,
    // As the controller and the bridge deliver them: boot once and first, a timer only while
    // it is scheduled and not before its delay has passed, one result per started connect
    // (a failure once cancelled) under the identifier it was started with.
    AsController,
};

// Replays a history against one engine, carrying out its actions the way the controller
// does, and checks after every event the invariants and what must hold across events:
// - a native connect goes with a fresh attempt identifier, never 0, never seen before;
// - no automatic connect starts while the screen is locked, nor out of the suppressed state;
// - (as the controller) an automatic series makes at most maxAutoAttempts connects, and a
//   connect never starts while an earlier one runs without having been cancelled;
// - (as the controller) nothing waits for a timer or a result that will never come.
class HistoryReplay {
public:
    HistoryReplay(AutoConnectConfig config, HistoryMode mode, std::uint64_t lastAttemptID = 0);

    // The first broken rule with the history up to it, or nullopt when everything held.
    std::optional<std::string> run(const std::vector<HistoryStep>& steps);

    bool reachedCooldown() const { return reachedCooldown_; }

private:
    using Duration = std::chrono::system_clock::duration;

    // A native connect the bridge is still working on.
    struct RunningConnect {
        std::uint64_t attemptID;
        bool cancelled;
    };

    void moveClocks(const HistoryStep& step);
    void moveBothClocks(Duration by);
    void moveWallClock(Duration by);
    // The event as the world delivers it now, or nullopt when this mode would not deliver it.
    std::optional<Event> deliver(const HistoryStep& step);
    std::optional<std::string> check(const Event& event, const State& before,
                                     std::optional<std::uint64_t> activeBefore,
                                     const Actions& actions);
    // Carries the actions out; as the controller, reports a connect started beside a live one.
    std::optional<std::string> carryOut(const Actions& actions);
    std::optional<std::string> checkNothingWaitsInVain() const;
    // A timer event is delivered only while its timer is pending, once its delay has passed.
    bool fire(std::optional<Duration>& due);
    bool resolveResult(Event::connectAttemptFinished& result, std::uint32_t pick);
    std::string failure(const std::string& what) const;
    std::uint64_t attemptLimit() const;

    HistoryMode mode_;
    Machine machine_;
    std::ostringstream trace_;
    Time wallClock_ = kT0;
    Duration monotonic_{};
    bool locked_ = false;
    bool booted_ = false;
    std::optional<Duration> retryDue_;
    std::optional<Duration> absenceDue_;
    std::vector<RunningConnect> running_;
    std::set<std::uint64_t> handedOut_;
    std::uint64_t connectsInSeries_ = 0;
    bool reachedCooldown_ = false;
};

} // namespace halcyra::enginetest
