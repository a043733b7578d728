#pragma once

#include "HalcyraCore/AutoConnectStateMachine.h"
#include "HalcyraCore/L10n.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace halcyra {

// Reads the machine's private bookkeeping so the tests can state its invariants independently.
class AutoConnectStateMachineTestPeer {
public:
    static std::uint64_t nextAttemptID(const AutoConnectStateMachine& m) {
        return m.nextAttemptID_;
    }
    static std::optional<std::chrono::system_clock::time_point>
    absentSince(const AutoConnectStateMachine& m) {
        return m.absentSince_;
    }
    static bool awaitingDisplayAfterSuccess(const AutoConnectStateMachine& m) {
        return m.awaitingDisplayAfterSuccess_;
    }
};

namespace enginetest {

using namespace std::chrono_literals;
using Machine = AutoConnectStateMachine;
using Peer = AutoConnectStateMachineTestPeer;
using State = AutoConnectState;
using Event = AutoConnectEvent;
using Action = AutoConnectAction;
using Actions = std::vector<AutoConnectAction>;
using Time = std::chrono::system_clock::time_point;

inline const Time kT0 = std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + 9h;

// kT0 + seconds, exactly for the binary fractions and decimals the tests use.
inline Time at(double seconds) {
    return kT0 + std::chrono::round<std::chrono::system_clock::duration>(
                     std::chrono::duration<double>(seconds));
}

inline const SidecarDeviceSnapshot kVisionPro{
    "6F1C2A3B-0000-4000-8000-00000000A001", "Apple Vision Pro", "RealityDevice14,1", true, true, 1};
inline const SidecarDeviceSnapshot kOtherVisionPro{
    "6F1C2A3B-0000-4000-8000-00000000B002", "Work Vision Pro", "RealityDevice14,1", true, true, 1};

inline const char* kDefaultSummary = "Mac Virtual Display";

inline AutoConnectConfig agentConfig() {
    return AutoConnectConfig::agentConfiguration();
}

// The invariants the machine keeps after every event.
inline testing::AssertionResult invariantsHold(const Machine& m) {
    const State& state = m.state();
    if (Peer::awaitingDisplayAfterSuccess(m) && !state.is<State::connecting>()) {
        return testing::AssertionFailure() << "awaiting a display outside connecting: " << state;
    }
    if (Peer::absentSince(m) && !state.is<State::suppressedAfterManualDisconnect>()) {
        return testing::AssertionFailure() << "absentSince set outside suppression: " << state;
    }
    if (state.is<State::disabled>() && m.autoConnectEnabled()) {
        return testing::AssertionFailure() << "disabled while auto-connect is on";
    }
    if (m.activeAttemptID() && *m.activeAttemptID() != Peer::nextAttemptID(m)) {
        return testing::AssertionFailure()
               << "active attempt " << *m.activeAttemptID() << " is not the last handed out "
               << Peer::nextAttemptID(m);
    }
    if (m.activeAttemptID() == 0u) {
        return testing::AssertionFailure() << "attempt identifier 0 handed out";
    }
    return testing::AssertionSuccess();
}

// Sends one event and checks the invariants afterwards.
inline Actions send(Machine& m, const Event& event) {
    Actions actions = m.handle(event);
    EXPECT_TRUE(invariantsHold(m)) << "after " << event;
    return actions;
}

inline Actions enterConnectedActions() {
    return {Action::cancelRetry{}, Action::cancelAbsenceCheck{},
            Action::setPreventDisplaySleep{true}};
}

inline Actions dropConnectionActions() {
    return {Action::setPreventDisplaySleep{false}, Action::cancelPendingConnect{},
            Action::cancelRetry{}};
}

inline Actions operator+(Actions a, const Actions& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Action autoConnect(const SidecarDeviceSnapshot& vp) {
    return Action::connectNative{vp.id, vp.name, false, 0.0};
}

inline Action manualConnect(const SidecarDeviceSnapshot& vp) {
    return Action::connectNative{vp.id, vp.name, true, 15.0};
}

// Cancels and request a manual connect starts with, before its flash.
inline Actions manualConnectActions(const SidecarDeviceSnapshot& vp) {
    return {Action::cancelAbsenceCheck{}, Action::cancelRetry{}, Action::cancelPendingConnect{},
            manualConnect(vp), Action::flashStatusText{L10n::t("flash.connecting")}};
}

inline Event failed(std::optional<std::uint64_t> attemptID, Time now = kT0,
                    std::optional<std::string> message = std::nullopt) {
    return Event::connectAttemptFinished{false, std::move(message), now, attemptID, false};
}

inline Event succeeded(std::optional<std::uint64_t> attemptID, bool alreadyConnected) {
    return Event::connectAttemptFinished{true, std::nullopt, kT0, attemptID, alreadyConnected};
}

// Starting states, each reached through a short path of real events.
enum class Start {
    Armed,                    // boot, auto on, nothing in sight
    Disabled,                 // boot, auto off
    ConnectingAuto,           // boot with a Vision Pro: attempt 1 running, id 1
    ConnectingAutoRetry,      // attempt 1 failed: attempt 2 pending, id 1 still active
    ConnectingAutoAwaiting,   // attempt 1 succeeded without display
    ConnectingManual,         // manual connect from armed, id 1
    ConnectingManualAwaiting, // manual connect succeeded without display
    ConnectingManualAutoOff,  // manual connect from disabled, id 1
    Connected,                // display appeared while armed
    ConnectedAutoOff,         // display appeared while disabled
    Cooldown,                 // three automatic failures, the last at kT0: until kT0 + 30
    SuppressedInSight,        // connection ended at kT0, Vision Pro still in sight
    SuppressedAbsent,         // connection ended at kT0, Vision Pro gone: absentSince kT0
};

inline const char* kConnectedSummary = "Mac Virtual Display 3840x2160";

inline Machine machineIn(Start start) {
    Machine m(agentConfig());
    const Event bootArmed = Event::boot{false, std::nullopt, true, std::nullopt, false};
    const Event bootDisabled = Event::boot{false, std::nullopt, false, std::nullopt, false};
    const Event bootWithVisionPro = Event::boot{false, std::nullopt, true, kVisionPro, false};
    const Event manual = Event::manualConnectRequested{kVisionPro, false};
    const Event display = Event::virtualDisplayConnected{kConnectedSummary, kT0};
    switch (start) {
    case Start::Armed:
        send(m, bootArmed);
        break;
    case Start::Disabled:
        send(m, bootDisabled);
        break;
    case Start::ConnectingAuto:
        send(m, bootWithVisionPro);
        break;
    case Start::ConnectingAutoRetry:
        send(m, bootWithVisionPro);
        send(m, failed(1));
        break;
    case Start::ConnectingAutoAwaiting:
        send(m, bootWithVisionPro);
        send(m, succeeded(1, false));
        break;
    case Start::ConnectingManual:
        send(m, bootArmed);
        send(m, manual);
        break;
    case Start::ConnectingManualAwaiting:
        send(m, bootArmed);
        send(m, manual);
        send(m, succeeded(1, false));
        break;
    case Start::ConnectingManualAutoOff:
        send(m, bootDisabled);
        send(m, manual);
        break;
    case Start::Connected:
        send(m, bootArmed);
        send(m, display);
        break;
    case Start::ConnectedAutoOff:
        send(m, bootDisabled);
        send(m, display);
        break;
    case Start::Cooldown:
        send(m, bootWithVisionPro);
        send(m, failed(1, kT0 - 10s));
        send(m, Event::retryTimerFired{kVisionPro, false, kT0 - 8s});
        send(m, failed(2, kT0 - 6s));
        send(m, Event::retryTimerFired{kVisionPro, false, kT0 - 3s});
        send(m, failed(3, kT0));
        break;
    case Start::SuppressedInSight:
        send(m, bootArmed);
        send(m, display);
        send(m, Event::virtualDisplayDisconnected{kT0, true});
        break;
    case Start::SuppressedAbsent:
        send(m, bootArmed);
        send(m, display);
        send(m, Event::virtualDisplayDisconnected{kT0, false});
        break;
    }
    return m;
}

// One row of a transition table: from a starting state, one event, the expected outcome.
struct TransitionCase {
    std::string name;
    Start start;
    Event event;
    State state;
    Actions actions;
    std::optional<std::uint64_t> activeAttemptID;
};

inline void expectTransitions(const std::vector<TransitionCase>& cases) {
    for (const TransitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m = machineIn(c.start);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        const Actions actions = send(m, c.event);
        EXPECT_EQ(m.state(), c.state);
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(m.activeAttemptID(), c.activeAttemptID);
    }
}

} // namespace enginetest
} // namespace halcyra
