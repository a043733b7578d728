/*
 * Replays a list of steps against the auto-connect state machine and returns the first broken rule
 * as text, or nothing when the whole history holds. For each step the clocks move, deliver fits
 * the event to the simulated world, the machine handles it, check judges the reaction, and
 * carryOut applies the returned actions to the simulated timers and running connects. These in
 * turn decide which later timer events and connect results can arrive. In AsController mode,
 * events that do not fit the simulated world are dropped and stricter rules apply; otherwise
 * timers fire unasked and results may carry stale or unknown identifiers.
 */
#include "AutoConnectStateMachineHistory.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace halcyra::enginetest {
namespace {

using Duration = std::chrono::system_clock::duration;

// Rounds to the nearest clock tick. A plain cast would truncate and could lose a tick when the
// double lies just below the intended value.
Duration seconds(double s) {
    return std::chrono::round<Duration>(std::chrono::duration<double>(s));
}

double secondsOf(Duration d) {
    return std::chrono::duration<double>(d).count();
}

// Far enough for any jump a user or a broken clock makes, near enough that the replay's own
// arithmetic never leaves the tick range.
const Duration kWallClockReach = seconds(100.0 * 365.25 * 86400.0);
// Bounds on one step's moves, for the same reason.
constexpr double kLongestElapse = 1.0e6;
// About 31.7 years, well inside the reach of 100. The jump needs its own bound because
// moveWallClock adds it before clamping the sum.
constexpr double kLongestJump = 1.0e9;

std::string describe(const Actions& actions) {
    std::string text = "[";
    for (const Action& action : actions) {
        // The text starts as "[", so a length above one means that an action is already there and
        // a comma is due.
        text += (text.size() > 1 ? ", " : "") + action.description();
    }
    return text + "]";
}

} // namespace

std::ostream& operator<<(std::ostream& out, const HistoryStep& step) {
    out << "{+" << step.elapse << " s";
    if (step.wallClockJump != 0.0) {
        out << ", wall clock " << (step.wallClockJump > 0 ? "+" : "") << step.wallClockJump << " s";
    }
    if (step.locksScreen) {
        out << ", screen locks";
    }
    // The pick is printed for this event alone, as deliver uses it for no other.
    if (step.event.is<Event::connectAttemptFinished>()) {
        out << ", pick " << step.pick;
    }
    return out << ", " << step.event << "}";
}

HistoryReplay::HistoryReplay(AutoConnectConfig config, HistoryMode mode,
                             std::uint64_t lastAttemptID)
    : mode_(mode),
      machine_(Machine::withNextAttemptIDForTesting(std::move(config), lastAttemptID)) {}

// The order within a step is fixed. The old state and identifier are copied before handle changes
// them, and the trace is written before the checks so that a failure report includes the event
// that caused it. The search for missing timers comes last, because carryOut must first have set
// them.
std::optional<std::string> HistoryReplay::run(const std::vector<HistoryStep>& steps) {
    for (const HistoryStep& step : steps) {
        moveClocks(step);
        if (step.locksScreen) {
            locked_ = true;
        }
        const std::optional<Event> event = deliver(step);
        // A dropped event does not undo its step: the time that passed and the screen lock stay in
        // force for the following steps.
        if (!event) {
            continue;
        }
        booted_ = booted_ || event->is<Event::boot>();
        const State before = machine_.state();
        const std::optional<std::uint64_t> activeBefore = machine_.activeAttemptID();
        const Actions actions = machine_.handle(*event);
        trace_ << "  at " << secondsOf(wallClock_ - kT0) << " s" << (locked_ ? ", locked" : "")
               << ": " << *event << "\n    -> " << machine_.state() << " " << describe(actions)
               << "\n";
        if (auto broken = check(*event, before, activeBefore, actions)) {
            return failure(*broken);
        }
        if (auto broken = carryOut(actions)) {
            return failure(*broken);
        }
        if (mode_ == HistoryMode::AsController) {
            if (auto broken = checkNothingWaitsInVain()) {
                return failure(*broken);
            }
        }
    }
    return std::nullopt;
}

// A negative elapse counts as zero, so monotonic time cannot run backwards. With 5 s elapsed and a
// jump of -3600 s, the monotonic clock gains 5 s and the wall clock loses 3595 s.
void HistoryReplay::moveClocks(const HistoryStep& step) {
    moveBothClocks(seconds(std::clamp(step.elapse, 0.0, kLongestElapse)));
    moveWallClock(seconds(std::clamp(step.wallClockJump, -kLongestJump, kLongestJump)));
}

void HistoryReplay::moveBothClocks(Duration by) {
    monotonic_ += by;
    moveWallClock(by);
}

// Moves the wall clock alone. Timers are due on the monotonic clock, so a jump changes the time
// the machine is told but not when a timer fires.
void HistoryReplay::moveWallClock(Duration by) {
    wallClock_ = std::clamp(wallClock_ + by, kT0 - kWallClockReach, kT0 + kWallClockReach);
}

std::optional<Event> HistoryReplay::deliver(const HistoryStep& step) {
    Event event = step.event;
    if (mode_ == HistoryMode::AsController) {
        // The controller boots the engine once, before anything else.
        const bool isBoot = event.is<Event::boot>();
        // Equal values cover both forbidden cases: a second boot, and any other event before the
        // first boot.
        if (booted_ == isBoot) {
            return std::nullopt;
        }
    }
    bool delivered = true;
    std::visit(
        [&](auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, Event::screenUnlocked>) {
                locked_ = false;
            } else if constexpr (std::is_same_v<Payload, Event::retryTimerFired>) {
                delivered = fire(retryDue_);
            } else if constexpr (std::is_same_v<Payload, Event::absenceTimerFired>) {
                delivered = fire(absenceDue_);
            } else if constexpr (std::is_same_v<Payload, Event::connectAttemptFinished>) {
                delivered = resolveResult(payload, step.pick);
            }
            // Time and lock state are filled in after the branches above, because firing a timer
            // may move the clocks and an unlock clears locked_. Payloads without these fields are
            // left alone.
            if constexpr (requires(Payload & p) { p.now; }) {
                payload.now = wallClock_;
            }
            if constexpr (requires(Payload & p) { p.isScreenLocked; }) {
                payload.isScreenLocked = locked_;
            }
        },
        static_cast<Event::Value&>(event));
    if (!delivered) {
        return std::nullopt;
    }
    return event;
}

// Lets a timer event through. As controller the timer must have been scheduled, and if it lies
// ahead both clocks advance to it: due at 30 s with 12 s on the clock adds 18 s. An overdue timer
// fires late without moving them. The due time is cleared before the machine reacts, so a timer it
// schedules in response survives.
bool HistoryReplay::fire(std::optional<Duration>& due) {
    if (mode_ == HistoryMode::AsController) {
        if (!due) {
            return false;
        }
        if (*due > monotonic_) {
            moveBothClocks(*due - monotonic_);
        }
    }
    due.reset();
    return true;
}

// Chooses which attempt a result belongs to. As controller it must be one that is running: pick 5
// with two running takes the second. Otherwise pick % 4 chooses the kind of identifier and pick /
// 4 the entry: pick 10 with five handed out takes the one at position 2.
bool HistoryReplay::resolveResult(Event::connectAttemptFinished& result, std::uint32_t pick) {
    if (mode_ == HistoryMode::AsController) {
        if (running_.empty()) {
            return false;
        }
        const auto which = running_.begin() + static_cast<std::ptrdiff_t>(pick % running_.size());
        result.attemptID = which->attemptID;
        if (which->cancelled) {
            // The bridge ends an abandoned connect as a failure.
            result.success = false;
            result.alreadyConnected = false;
        }
        running_.erase(which);
        return true;
    }
    const std::uint32_t choice = pick / 4;
    switch (pick % 4) {
    case 0:
        result.attemptID = machine_.activeAttemptID();
        break;
    case 1:
        result.attemptID = std::nullopt;
        break;
    case 2:
        result.attemptID =
            handedOut_.empty()
                ? 1
                : *std::next(handedOut_.begin(),
                             static_cast<std::ptrdiff_t>(choice % handedOut_.size()));
        break;
    default: {
        // An identifier the machine has not handed out yet.
        std::uint64_t unknown = Peer::nextAttemptID(machine_) + 1 + choice;
        // The unsigned sum can wrap round to zero, in which case 1 is used.
        result.attemptID = unknown == 0 ? 1 : unknown;
        break;
    }
    }
    // The attempt has ended, so it no longer counts as running. A result without an identifier
    // matches none and removes nothing.
    std::erase_if(running_,
                  [&](const RunningConnect& c) { return c.attemptID == result.attemptID; });
    return true;
}

// Judges one reaction, before its actions are carried out. A native connect and a new active
// identifier must come together, and no identifier may come twice in one history.
std::optional<std::string> HistoryReplay::check(const Event& event, const State& before,
                                                std::optional<std::uint64_t> activeBefore,
                                                const Actions& actions) {
    if (const testing::AssertionResult held = invariantsHold(machine_); !held) {
        return std::string("invariant broken: ") + held.message();
    }

    const auto connects = std::count_if(actions.begin(), actions.end(), [](const Action& a) {
        return a.is<Action::connectNative>();
    });
    const std::optional<std::uint64_t> active = machine_.activeAttemptID();
    const bool freshIdentifier = active && active != activeBefore;
    if (connects > 1) {
        return "more than one native connect for one event";
    }
    if ((connects == 1) != freshIdentifier) {
        return connects == 1 ? "a native connect without a new attempt identifier"
                             : "a new attempt identifier without a native connect";
    }
    if (freshIdentifier && !handedOut_.insert(*active).second) {
        return "attempt identifier " + std::to_string(*active) + " handed out twice";
    }

    for (const Action& action : actions) {
        const auto* connect = action.get<Action::connectNative>();
        if (!connect || connect->manual) {
            continue;
        }
        if (locked_) {
            return "an automatic connect while the screen is locked";
        }
        // Boot starts afresh: whatever the machine held before is meaningless then.
        const bool boot = event.is<Event::boot>();
        if (before.is<State::suppressedAfterManualDisconnect>() && !boot) {
            return "an automatic connect out of the suppressed state";
        }
        const auto* wasConnecting = before.get<State::connecting>();
        const bool sameSeries = wasConnecting && !wasConnecting->manual && !boot;
        // A series goes on while the state before the event was already an automatic connecting
        // one; anything else, boot included, starts again at 1. With a limit of 3, a fourth
        // automatic connect in the same series is reported.
        connectsInSeries_ = sameSeries ? connectsInSeries_ + 1 : 1;
        if (mode_ == HistoryMode::AsController && connectsInSeries_ > attemptLimit()) {
            return "automatic connect " + std::to_string(connectsInSeries_) +
                   " in one series, at most " + std::to_string(attemptLimit()) + " allowed";
        }
    }

    if (const auto* connecting = machine_.state().get<State::connecting>()) {
        const bool numbered =
            connecting->manual
                ? connecting->attempt == 1
                : connecting->attempt >= 1 &&
                      static_cast<std::uint64_t>(connecting->attempt) <= attemptLimit();
        if (!numbered) {
            return "attempt number " + std::to_string(connecting->attempt) + " out of range";
        }
    }
    reachedCooldown_ = reachedCooldown_ || machine_.state().is<State::cooldownAfterFailure>();
    return std::nullopt;
}

// Applies the actions in list order, which matters: a cancel ahead of a connect marks the old
// attempt, whereas after it the new attempt would be marked too. Cancelled attempts stay in the
// list, since their results can still arrive.
std::optional<std::string> HistoryReplay::carryOut(const Actions& actions) {
    for (const Action& action : actions) {
        if (action.is<Action::connectNative>()) {
            const auto live = std::find_if(running_.begin(), running_.end(),
                                           [](const RunningConnect& c) { return !c.cancelled; });
            if (mode_ == HistoryMode::AsController && live != running_.end()) {
                return "a second connect while attempt " + std::to_string(live->attemptID) +
                       " still runs, never cancelled";
            }
            // The controller reads the identifier when it starts the connect.
            running_.push_back({machine_.activeAttemptID().value_or(0), false});
        } else if (const auto* retry = action.get<Action::scheduleRetry>()) {
            // A negative delay counts as zero, making the timer due at once. Scheduling again
            // replaces the earlier due time.
            retryDue_ = monotonic_ + seconds(std::max(retry->after, 0.0));
        } else if (const auto* absence = action.get<Action::scheduleAbsenceCheck>()) {
            absenceDue_ = monotonic_ + seconds(std::max(absence->after, 0.0));
        } else if (action.is<Action::cancelRetry>()) {
            retryDue_.reset();
        } else if (action.is<Action::cancelAbsenceCheck>()) {
            absenceDue_.reset();
        } else if (action.is<Action::cancelPendingConnect>()) {
            for (RunningConnect& connect : running_) {
                connect.cancelled = true;
            }
        }
    }
    return std::nullopt;
}

// Looks for states that nothing would end: each waiting state needs a running attempt or a pending
// timer. A cancelled attempt does not count as running, although its result is still to come.
std::optional<std::string> HistoryReplay::checkNothingWaitsInVain() const {
    const State& state = machine_.state();
    if (state.is<State::connecting>()) {
        const std::optional<std::uint64_t> active = machine_.activeAttemptID();
        const bool attemptRuns =
            active && std::any_of(running_.begin(), running_.end(), [&](const RunningConnect& c) {
                return c.attemptID == *active && !c.cancelled;
            });
        if (!attemptRuns && !retryDue_) {
            return "connecting with neither its attempt running nor the retry timer pending";
        }
    }
    if (state.is<State::cooldownAfterFailure>() && !retryDue_) {
        return "cooling down without the retry timer pending";
    }
    if (Peer::absentSince(machine_) && !absenceDue_) {
        return "counting an absence without the absence timer pending";
    }
    return std::nullopt;
}

// Zero or a negative setting still allows one attempt, and the lower bound keeps the cast from
// turning a negative number into a huge limit.
std::uint64_t HistoryReplay::attemptLimit() const {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(1, machine_.config().maxAutoAttempts));
}

std::string HistoryReplay::failure(const std::string& what) const {
    return what + "\nwith " + machine_.config().description() + ", after:\n" + trace_.str();
}

} // namespace halcyra::enginetest
