#include "HalcyraCore/AutoConnectStateMachine.h"

#include "HalcyraCore/L10n.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace halcyra {

namespace {

using State = AutoConnectState;
using Action = AutoConnectAction;
using Event = AutoConnectEvent;
using Clock = std::chrono::system_clock;

// The summary of a connection that is known but was never described.
constexpr const char* kDefaultDisplaySummary = "Mac Virtual Display";

// Pause after a failed automatic attempt when the configuration lists none.
constexpr double kDefaultRetryDelay = 1.5;

// Floors for re-armed timers, so a clock that jumps never turns one into a busy loop.
constexpr double kMinimumCooldownRecheck = 0.5;
constexpr double kMinimumAbsenceRecheck = 0.1;

// time + seconds, saturating: an absurd configuration or clock must not overflow the tick count.
Clock::time_point addingSeconds(Clock::time_point time, double seconds) {
    using Rep = Clock::rep;
    constexpr double ticksPerSecond =
        static_cast<double>(Clock::period::den) / static_cast<double>(Clock::period::num);
    const double ticks = seconds * ticksPerSecond;
    if (std::isnan(ticks)) {
        return time;
    }
    constexpr double limit = 9.0e18; // inside the 64-bit tick range
    const auto delta = static_cast<Rep>(std::llround(std::clamp(ticks, -limit, limit)));
    Rep result = 0;
    if (__builtin_add_overflow(time.time_since_epoch().count(), delta, &result)) {
        result = delta > 0 ? std::numeric_limits<Rep>::max() : std::numeric_limits<Rep>::min();
    }
    return Clock::time_point(Clock::duration(result));
}

// Seconds from `from` to `to`, exact for every realistic pair of instants.
double secondsBetween(Clock::time_point from, Clock::time_point to) {
    Clock::rep ticks = 0;
    if (__builtin_sub_overflow(to.time_since_epoch().count(), from.time_since_epoch().count(),
                               &ticks)) {
        return to > from ? std::numeric_limits<double>::max()
                         : std::numeric_limits<double>::lowest();
    }
    return std::chrono::duration<double>(Clock::duration(ticks)).count();
}

} // namespace

AutoConnectStateMachine::AutoConnectStateMachine(AutoConnectConfig config)
    : config_(std::move(config)) {}

AutoConnectStateMachine
AutoConnectStateMachine::withNextAttemptIDForTesting(AutoConnectConfig config,
                                                     std::uint64_t nextAttemptID) {
    AutoConnectStateMachine machine(std::move(config));
    machine.nextAttemptID_ = nextAttemptID;
    return machine;
}

std::vector<AutoConnectAction> AutoConnectStateMachine::handle(const AutoConnectEvent& event) {
    Actions actions;
    std::visit([&](const auto& payload) { apply(payload, actions); }, event.value());
    return actions;
}

// MARK: Shared procedures

void AutoConnectStateMachine::newAttemptIdentifier() {
    // 0 is never handed out, so it can never be mistaken for a real attempt after wrapping.
    ++nextAttemptID_;
    if (nextAttemptID_ == 0) {
        nextAttemptID_ = 1;
    }
    activeAttemptID_ = nextAttemptID_;
}

void AutoConnectStateMachine::enterConnected(std::string summary, Actions& actions) {
    absentSince_.reset();
    awaitingDisplayAfterSuccess_ = false;
    activeAttemptID_.reset();
    state_ = State::connected{std::move(summary)};
    actions.push_back(Action::cancelRetry{});
    actions.push_back(Action::cancelAbsenceCheck{});
    actions.push_back(Action::setPreventDisplaySleep{true});
}

void AutoConnectStateMachine::beginAutoConnect(const SidecarDeviceSnapshot& vision,
                                               Actions& actions) {
    newAttemptIdentifier();
    state_ = State::connecting{vision.name, 1, false};
    actions.push_back(Action::connectNative{vision.id, vision.name, false, 0.0});
}

void AutoConnectStateMachine::startAbsenceTiming(Time now, Actions& actions) {
    absentSince_ = now;
    actions.push_back(Action::scheduleAbsenceCheck{config_.absenceResetInterval});
}

void AutoConnectStateMachine::dropConnection(Time now, bool visionProInSight, Actions& actions) {
    absentSince_.reset();
    awaitingDisplayAfterSuccess_ = false;
    activeAttemptID_.reset();
    actions.push_back(Action::setPreventDisplaySleep{false});
    actions.push_back(Action::cancelPendingConnect{});
    actions.push_back(Action::cancelRetry{});
    if (!autoConnectEnabled_) {
        state_ = State::disabled{};
        return;
    }
    // Hold back: a user who just disconnected must not be pulled straight back in.
    state_ = State::suppressedAfterManualDisconnect{};
    if (!visionProInSight) {
        startAbsenceTiming(now, actions);
    }
}

void AutoConnectStateMachine::endCooldown(const std::optional<SidecarDeviceSnapshot>& vision,
                                          bool isScreenLocked, Actions& actions) {
    actions.push_back(Action::cancelRetry{});
    if (!autoConnectEnabled_) {
        state_ = State::disabled{};
    } else if (vision && !isScreenLocked) {
        beginAutoConnect(*vision, actions);
    } else {
        state_ = State::armed{};
    }
}

AutoConnectState AutoConnectStateMachine::restingState() const {
    if (autoConnectEnabled_) {
        return State::armed{};
    }
    return State::disabled{};
}

double AutoConnectStateMachine::retryDelayAfter(std::int64_t attempt) const {
    const auto& delays = config_.autoRetryDelays;
    if (delays.empty()) {
        return kDefaultRetryDelay;
    }
    // The last delay serves every later attempt.
    const std::int64_t last = static_cast<std::int64_t>(delays.size()) - 1;
    const std::int64_t index = attempt <= 1 ? 0 : std::min(attempt - 1, last);
    return delays[static_cast<std::size_t>(index)];
}

// MARK: Starting, retrying and finishing attempts

void AutoConnectStateMachine::apply(const Event::boot& event, Actions& actions) {
    // Whatever the machine held before start is meaningless now.
    autoConnectEnabled_ = event.autoConnectEnabled;
    absentSince_.reset();
    awaitingDisplayAfterSuccess_ = false;
    activeAttemptID_.reset();
    if (event.isConnected) {
        enterConnected(event.displaySummary.value_or(kDefaultDisplaySummary), actions);
        return;
    }
    if (!autoConnectEnabled_) {
        state_ = State::disabled{};
        return;
    }
    if (!event.availableVisionPro || event.isScreenLocked) {
        state_ = State::armed{};
        return;
    }
    beginAutoConnect(*event.availableVisionPro, actions);
}

void AutoConnectStateMachine::apply(const Event::autoConnectToggled& event, Actions& actions) {
    autoConnectEnabled_ = event.enabled;
    if (event.isConnected) {
        enterConnected(event.displaySummary.value_or(kDefaultDisplaySummary), actions);
        return;
    }
    if (event.enabled) {
        if (state_.is<State::disabled>()) {
            if (!event.availableVisionPro || event.isScreenLocked) {
                state_ = State::armed{};
            } else {
                beginAutoConnect(*event.availableVisionPro, actions);
            }
        }
        return;
    }
    absentSince_.reset();
    actions.push_back(Action::cancelAbsenceCheck{});
    // Switching automation off does not take back what the user asked for by hand; the
    // attempt's result leads to disabled later.
    if (const auto* connecting = state_.get<State::connecting>();
        connecting && connecting->manual) {
        return;
    }
    awaitingDisplayAfterSuccess_ = false;
    activeAttemptID_.reset();
    actions.push_back(Action::cancelRetry{});
    actions.push_back(Action::cancelPendingConnect{});
    state_ = State::disabled{};
}

void AutoConnectStateMachine::apply(const Event::virtualDisplayConnected& event, Actions& actions) {
    enterConnected(event.summary, actions);
}

void AutoConnectStateMachine::apply(const Event::manualConnectRequested& event, Actions& actions) {
    if (state_.is<State::connected>()) {
        actions.push_back(Action::flashStatusText{L10n::t("flash.connected")});
        return;
    }
    if (event.isScreenLocked) {
        return;
    }
    absentSince_.reset();
    awaitingDisplayAfterSuccess_ = false;
    actions.push_back(Action::cancelAbsenceCheck{});
    actions.push_back(Action::cancelRetry{});
    actions.push_back(Action::cancelPendingConnect{});
    // A fresh identifier retires any running attempt: its late result is dropped.
    newAttemptIdentifier();
    const auto& vision = event.availableVisionPro;
    const std::optional<std::string> name =
        vision ? std::optional<std::string>(vision->name) : std::nullopt;
    const std::optional<std::string> id =
        vision ? std::optional<std::string>(vision->id) : std::nullopt;
    state_ = State::connecting{name, 1, true};
    actions.push_back(Action::connectNative{id, name, true, config_.manualWaitWindow});
    actions.push_back(Action::flashStatusText{L10n::t("flash.connecting")});
}

void AutoConnectStateMachine::apply(const Event::connectAttemptFinished& event, Actions& actions) {
    if (event.attemptID && activeAttemptID_ != event.attemptID) {
        return; // an abandoned attempt
    }
    const auto* current = state_.get<State::connecting>();
    if (!current) {
        return;
    }
    const State::connecting attempt = *current;
    if (event.success) {
        if (event.alreadyConnected) {
            enterConnected(attempt.deviceName.value_or(kDefaultDisplaySummary), actions);
        } else {
            // The display usually follows a moment later; the retry timer bounds the wait.
            awaitingDisplayAfterSuccess_ = true;
            actions.push_back(Action::scheduleRetry{config_.postSuccessVerificationDelay});
        }
        return;
    }
    awaitingDisplayAfterSuccess_ = false;
    if (attempt.manual) {
        activeAttemptID_.reset();
        state_ = restingState();
        actions.push_back(Action::flashStatusText{
            event.errorMessage ? *event.errorMessage : L10n::t("flash.no_vision_pro")});
        return;
    }
    if (!autoConnectEnabled_) {
        activeAttemptID_.reset();
        state_ = State::disabled{};
        return;
    }
    if (attempt.attempt >= config_.maxAutoAttempts) {
        activeAttemptID_.reset();
        state_ = State::cooldownAfterFailure{addingSeconds(event.now, config_.autoFailureCooldown)};
        actions.push_back(Action::scheduleRetry{config_.autoFailureCooldown});
        return;
    }
    // The failed attempt's identifier stays active until the retry starts the next one.
    state_ = State::connecting{attempt.deviceName, attempt.attempt + 1, false};
    actions.push_back(Action::scheduleRetry{retryDelayAfter(attempt.attempt)});
}

void AutoConnectStateMachine::apply(const Event::retryTimerFired& event, Actions& actions) {
    // One timer serves as retry pause, display check and cool-down; the state tells which.
    if (const auto* connecting = state_.get<State::connecting>()) {
        const bool manual = connecting->manual;
        if (awaitingDisplayAfterSuccess_) {
            awaitingDisplayAfterSuccess_ = false;
            activeAttemptID_.reset();
            state_ = restingState();
            if (manual) {
                actions.push_back(Action::flashStatusText{L10n::t("flash.display_not_created")});
            }
            return;
        }
        if (manual) {
            return; // the manual attempt is still running
        }
        if (!autoConnectEnabled_) {
            activeAttemptID_.reset();
            state_ = State::disabled{};
            return;
        }
        if (event.isScreenLocked || !event.availableVisionPro) {
            activeAttemptID_.reset();
            state_ = State::armed{};
            return;
        }
        // The state keeps the series' first device name and the attempt number the failure set.
        newAttemptIdentifier();
        const auto& vision = *event.availableVisionPro;
        actions.push_back(Action::connectNative{vision.id, vision.name, false, 0.0});
        return;
    }
    if (const auto* cooldown = state_.get<State::cooldownAfterFailure>()) {
        const Time until = cooldown->until;
        if (event.now >= until) {
            // No cancel: the timer has just run out.
            if (!autoConnectEnabled_) {
                state_ = State::disabled{};
            } else if (event.availableVisionPro && !event.isScreenLocked) {
                beginAutoConnect(*event.availableVisionPro, actions);
            } else {
                state_ = State::armed{};
            }
            return;
        }
        // Early, e.g. the wall clock was set back: never let the end lie further ahead than
        // one full cool-down.
        const Time cap = addingSeconds(event.now, config_.autoFailureCooldown);
        const Time newUntil = std::min(cap, until);
        state_ = State::cooldownAfterFailure{newUntil};
        actions.push_back(Action::scheduleRetry{
            std::max(secondsBetween(event.now, newUntil), kMinimumCooldownRecheck)});
    }
}

// MARK: Presence, absence and unlocking

void AutoConnectStateMachine::apply(const Event::virtualDisplayDisconnected& event,
                                    Actions& actions) {
    dropConnection(event.now, event.visionProStillAvailable, actions);
}

void AutoConnectStateMachine::apply(const Event::sidecarSnapshotUpdated& event, Actions& actions) {
    // A connected device is evidence of a connection whatever the machine believed.
    if (event.connectedVisionPro && !state_.is<State::connected>()) {
        enterConnected(event.connectedVisionPro->name, actions);
        return;
    }
    const auto& vision = event.availableVisionPro;
    if (state_.is<State::connected>()) {
        if (!event.connectedVisionPro && !event.isVirtualDisplayActive) {
            dropConnection(event.now, vision.has_value(), actions);
        }
        return;
    }
    if (const auto* cooldown = state_.get<State::cooldownAfterFailure>()) {
        // A headset that left ends the cool-down early; one still in sight waits it out.
        if (!vision || event.now >= cooldown->until) {
            endCooldown(vision, event.isScreenLocked, actions);
        }
        return;
    }
    if (state_.is<State::armed>()) {
        if (vision && !event.isScreenLocked) {
            beginAutoConnect(*vision, actions);
        }
        return;
    }
    if (state_.is<State::suppressedAfterManualDisconnect>()) {
        if (vision) {
            // Seen again: the stretch of absence starts over at the next disappearance.
            if (absentSince_) {
                absentSince_.reset();
                actions.push_back(Action::cancelAbsenceCheck{});
            }
            return;
        }
        // Still away: the timer goes on until the stretch has lasted long enough.
        followAbsence(event.now, true, actions);
        return;
    }
    // connecting: the attempt's own result or the display decides; disabled: nothing to do.
}

void AutoConnectStateMachine::apply(const Event::absenceTimerFired& event, Actions& actions) {
    if (!state_.is<State::suppressedAfterManualDisconnect>()) {
        return; // a timer that outlived the suppression
    }
    if (event.visionProAvailable) {
        absentSince_.reset();
        return;
    }
    // No cancel at the end: the timer has just run out. Early (the wall clock moved), it is set
    // again for what is left.
    if (const auto left = followAbsence(event.now, false, actions)) {
        actions.push_back(Action::scheduleAbsenceCheck{std::max(*left, kMinimumAbsenceRecheck)});
    }
}

std::optional<double> AutoConnectStateMachine::followAbsence(Time now, bool cancelTimerAtEnd,
                                                             Actions& actions) {
    // None yet, or the clock was set back: the stretch starts now.
    if (!absentSince_ || secondsBetween(*absentSince_, now) < 0) {
        startAbsenceTiming(now, actions);
        return std::nullopt;
    }
    const double elapsed = secondsBetween(*absentSince_, now);
    if (elapsed < config_.absenceResetInterval) {
        return config_.absenceResetInterval - elapsed;
    }
    absentSince_.reset();
    if (cancelTimerAtEnd) {
        actions.push_back(Action::cancelAbsenceCheck{});
    }
    state_ = restingState();
    return std::nullopt;
}

void AutoConnectStateMachine::apply(const Event::screenUnlocked& event, Actions& actions) {
    if (state_.is<State::armed>()) {
        if (autoConnectEnabled_ && event.availableVisionPro) {
            beginAutoConnect(*event.availableVisionPro, actions);
        }
        return;
    }
    if (const auto* cooldown = state_.get<State::cooldownAfterFailure>()) {
        if (event.now >= cooldown->until) {
            endCooldown(event.availableVisionPro, false, actions);
        }
    }
}

} // namespace halcyra
