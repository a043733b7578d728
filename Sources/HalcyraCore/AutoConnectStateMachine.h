#pragma once

#include "HalcyraCore/AutoConnectAction.h"
#include "HalcyraCore/AutoConnectConfig.h"
#include "HalcyraCore/AutoConnectEvent.h"
#include "HalcyraCore/AutoConnectState.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace halcyra {

// The auto-connect engine: a pure function from (state, event) to (new state, ordered actions).
// It never reads the clock, never waits and never calls out except for text lookup; every
// result of an action comes back later as a new event. Main thread only, no locks.
class AutoConnectStateMachine {
public:
    explicit AutoConnectStateMachine(AutoConnectConfig config);

    // A fresh machine whose last handed-out attempt identifier is nextAttemptID, so that tests
    // can reach the wrap-around at the top of the range. Not for the agent itself.
    static AutoConnectStateMachine withNextAttemptIDForTesting(AutoConnectConfig config,
                                                               std::uint64_t nextAttemptID);

    // Applies one event; the actions are in the order they must be carried out.
    std::vector<AutoConnectAction> handle(const AutoConnectEvent& event);

    const AutoConnectConfig& config() const { return config_; }
    const AutoConnectState& state() const { return state_; }
    bool autoConnectEnabled() const { return autoConnectEnabled_; }
    // The attempt whose result the machine waits for; results under any other identifier are
    // dropped.
    std::optional<std::uint64_t> activeAttemptID() const { return activeAttemptID_; }

private:
    friend class AutoConnectStateMachineTestPeer;

    using Time = std::chrono::system_clock::time_point;
    using Actions = std::vector<AutoConnectAction>;

    void apply(const AutoConnectEvent::boot& event, Actions& actions);
    void apply(const AutoConnectEvent::autoConnectToggled& event, Actions& actions);
    void apply(const AutoConnectEvent::sidecarSnapshotUpdated& event, Actions& actions);
    void apply(const AutoConnectEvent::virtualDisplayConnected& event, Actions& actions);
    void apply(const AutoConnectEvent::virtualDisplayDisconnected& event, Actions& actions);
    void apply(const AutoConnectEvent::manualConnectRequested& event, Actions& actions);
    void apply(const AutoConnectEvent::connectAttemptFinished& event, Actions& actions);
    void apply(const AutoConnectEvent::retryTimerFired& event, Actions& actions);
    void apply(const AutoConnectEvent::absenceTimerFired& event, Actions& actions);
    void apply(const AutoConnectEvent::screenUnlocked& event, Actions& actions);

    void newAttemptIdentifier();
    void enterConnected(std::string summary, Actions& actions);
    void beginAutoConnect(const SidecarDeviceSnapshot& vision, Actions& actions);
    void startAbsenceTiming(Time now, Actions& actions);
    // The headset's stretch of absence while suppressed, at `now`: started when there is none
    // yet or the clock was set back; once it has lasted the interval it ends (cancelling the
    // timer if asked) and the machine rests again. The seconds still to go otherwise.
    std::optional<double> followAbsence(Time now, bool cancelTimerAtEnd, Actions& actions);
    void dropConnection(Time now, bool visionProInSight, Actions& actions);
    void endCooldown(const std::optional<SidecarDeviceSnapshot>& vision, bool isScreenLocked,
                     Actions& actions);
    AutoConnectState restingState() const;
    double retryDelayAfter(std::int64_t attempt) const;

    AutoConnectConfig config_;
    AutoConnectState state_ = AutoConnectState::armed{};
    bool autoConnectEnabled_ = true;
    std::optional<std::uint64_t> activeAttemptID_;
    // The identifier handed out last; 0 only before the first.
    std::uint64_t nextAttemptID_ = 0;
    // While suppressed: when the Vision Pro was first missed in the current stretch of absence.
    std::optional<Time> absentSince_;
    // A connect succeeded without a visible display; the retry timer runs as the display check.
    bool awaitingDisplayAfterSuccess_ = false;
};

} // namespace halcyra
