/*
 * Plays whole stories against one auto-connect state machine: a list of events runs in order and,
 * after each, the returned actions, the state and the active attempt identifier are compared with
 * the listed values. The machine carries over from step to step, so a step only makes sense after
 * those before it, and the times passed to at() have to fit the delays scheduled earlier in the
 * same list. A scenario begins on a fresh machine or in a state that machineIn reaches through
 * real events; that path also decides which identifier the next attempt gets.
 */
#include "AutoConnectStateMachineTestSupport.h"

namespace halcyra::enginetest {
namespace {

// One step of a scenario: an event and what the machine must answer and become.
struct Step {
    Event event;
    // Compared as a whole vector, so the order counts and an extra action fails the step; an empty
    // list means the event must ask for nothing.
    Actions actions;
    State state;
    // Empty when no attempt is active. While a retry is pending it still names the attempt that
    // failed, because a new identifier is handed out only when the timer starts the next one.
    std::optional<std::uint64_t> activeAttemptID;
};

// The checks are EXPECT ones, so a mismatch does not stop the run. One wrong turn can therefore
// cause failures in later steps too, and the first reported step is the one to look at.
void run(Machine& m, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Labels failures raised within this iteration, including those of the invariant check
        // inside send, with the step number counted from 1.
        SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + steps[i].event.description());
        EXPECT_EQ(send(m, steps[i].event), steps[i].actions);
        EXPECT_EQ(m.state(), steps[i].state);
        EXPECT_EQ(m.activeAttemptID(), steps[i].activeAttemptID);
    }
}

// Failures at 1, 3 and 7 seconds bring pauses of 1.5, 3 and 30 seconds, so the timers are due at
// 2.5, 6 and 37. The third failure uses up the series and drops the active identifier, which is
// why its late repeat at 22 is ignored.
TEST(AutoConnectStateMachineScenarioTest, AutomaticSeriesCoolsDownAndStartsAgain) {
    Machine m(agentConfig());
    // n is the position within the series, not the attempt identifier: after the cool-down the
    // series is back at 1 while the identifier moves on to 4.
    const auto attempt = [](std::int64_t n) {
        return State::connecting{kVisionPro.name, n, false};
    };
    run(m, {
               {Event::boot{false, std::nullopt, true, kVisionPro, false},
                {autoConnect(kVisionPro)},
                attempt(1),
                1},
               {failed(1, at(1.0), "Busy"), {Action::scheduleRetry{1.5}}, attempt(2), 1},
               {Event::retryTimerFired{kVisionPro, false, at(2.5)},
                {autoConnect(kVisionPro)},
                attempt(2),
                2},
               {failed(2, at(3.0)), {Action::scheduleRetry{3.0}}, attempt(3), 2},
               {Event::retryTimerFired{kVisionPro, false, at(6.0)},
                {autoConnect(kVisionPro)},
                attempt(3),
                3},
               {failed(3, at(7.0)),
                {Action::scheduleRetry{30.0}},
                State::cooldownAfterFailure{at(37.0)},
                std::nullopt},
               // The Vision Pro stays in sight: the cool-down is waited out.
               {Event::sidecarSnapshotUpdated{kVisionPro, std::nullopt, false, at(20.0), false},
                {},
                State::cooldownAfterFailure{at(37.0)},
                std::nullopt},
               {Event::screenUnlocked{kVisionPro, at(21.0)},
                {},
                State::cooldownAfterFailure{at(37.0)},
                std::nullopt},
               // A late result of the last attempt changes nothing.
               {failed(3, at(22.0)), {}, State::cooldownAfterFailure{at(37.0)}, std::nullopt},
               {Event::retryTimerFired{kVisionPro, false, at(37.0)},
                {autoConnect(kVisionPro)},
                attempt(1),
                4},
               {succeeded(4, false), {Action::scheduleRetry{6.0}}, attempt(1), 4},
               {Event::virtualDisplayConnected{kConnectedSummary, at(39.0)},
                enterConnectedActions(), State::connected{kConnectedSummary}, std::nullopt},
           });
}

// The absence must last 15 seconds without a break. The one begun at 5 is void once the device is
// seen at 10; the one begun at 12 ends at 27, so the timer firing at 25 leaves 2 seconds. A
// repeated missing snapshot at 20 neither restarts the count nor schedules a second check.
TEST(AutoConnectStateMachineScenarioTest, SuppressionHoldsUntilTheVisionProWasAwayLongEnough) {
    Machine m = machineIn(Start::Connected);
    const auto seen = [](double t) {
        return Event::sidecarSnapshotUpdated{kVisionPro, std::nullopt, false, at(t), false};
    };
    const auto missing = [](double t) {
        return Event::sidecarSnapshotUpdated{std::nullopt, std::nullopt, false, at(t), false};
    };
    const State suppressed = State::suppressedAfterManualDisconnect{};
    run(m, {
               {Event::virtualDisplayDisconnected{at(0.0), true}, dropConnectionActions(),
                suppressed, std::nullopt},
               // In sight: neither reconnected nor forgotten.
               {seen(1.0), {}, suppressed, std::nullopt},
               {Event::screenUnlocked{kVisionPro, at(2.0)}, {}, suppressed, std::nullopt},
               {missing(5.0), {Action::scheduleAbsenceCheck{15.0}}, suppressed, std::nullopt},
               // Taken off for a moment: the count starts over.
               {seen(10.0), {Action::cancelAbsenceCheck{}}, suppressed, std::nullopt},
               {missing(12.0), {Action::scheduleAbsenceCheck{15.0}}, suppressed, std::nullopt},
               {missing(20.0), {}, suppressed, std::nullopt},
               // A timer that fires early is re-armed for the remainder.
               {Event::absenceTimerFired{false, at(25.0)},
                {Action::scheduleAbsenceCheck{2.0}},
                suppressed,
                std::nullopt},
               {Event::absenceTimerFired{false, at(27.0)}, {}, State::armed{}, std::nullopt},
               {seen(28.0),
                {autoConnect(kVisionPro)},
                State::connecting{kVisionPro.name, 1, false},
                1},
           });
    // A leftover start time would be counted as part of a later absence, so it has to be gone once
    // suppression is over.
    EXPECT_EQ(Peer::absentSince(m), std::nullopt);
}

// The absence began at kT0, so a snapshot at 20 seconds is already past the 15 that are needed and
// ends suppression without the timer. The check is still scheduled at that point and must be
// cancelled, unlike when the timer itself ends the wait.
TEST(AutoConnectStateMachineScenarioTest, SuppressionEndsBySnapshotAfterAbsence) {
    Machine m = machineIn(Start::SuppressedAbsent);
    run(m, {
               {Event::sidecarSnapshotUpdated{std::nullopt, std::nullopt, false, at(20.0), false},
                {Action::cancelAbsenceCheck{}},
                State::armed{},
                std::nullopt},
               {Event::sidecarSnapshotUpdated{kVisionPro, std::nullopt, false, at(21.0), false},
                {autoConnect(kVisionPro)},
                State::connecting{kVisionPro.name, 1, false},
                1},
           });
}

TEST(AutoConnectStateMachineScenarioTest, ManualConnectSupersedesTheRunningAttempt) {
    Machine m = machineIn(Start::ConnectingAuto);
    // The 1 is the attempt number of the new manual series; the identifier expected beside it is
    // 2, since the automatic attempt took 1.
    const State manual = State::connecting{kOtherVisionPro.name, 1, true};
    run(m, {
               {Event::manualConnectRequested{kOtherVisionPro, false},
                manualConnectActions(kOtherVisionPro), manual, 2},
               // The cancelled automatic attempt reports back under its old identifier.
               {failed(1), {}, manual, 2},
               {succeeded(1, true), {}, manual, 2},
               {succeeded(2, true), enterConnectedActions(), State::connected{kOtherVisionPro.name},
                std::nullopt},
               // A second result of the same attempt arrives after the identifier was retired.
               {failed(2), {}, State::connected{kOtherVisionPro.name}, std::nullopt},
           });
}

// A manual attempt survives the switch, but the setting is remembered and decides where its
// failure leads: to disabled here, to armed if auto-connect were still on.
TEST(AutoConnectStateMachineScenarioTest, SwitchingOffDuringManualAttemptEndsInDisabled) {
    Machine m = machineIn(Start::ConnectingManual);
    run(m, {
               {Event::autoConnectToggled{false, false, std::nullopt, kVisionPro, false},
                {Action::cancelAbsenceCheck{}},
                State::connecting{kVisionPro.name, 1, true},
                1},
               {failed(1, at(1.0), "No answer"),
                {Action::flashStatusText{"No answer"}},
                State::disabled{},
                std::nullopt},
               // Off means off: a Vision Pro in sight no longer starts anything.
               {Event::sidecarSnapshotUpdated{kVisionPro, std::nullopt, false, at(2.0), false},
                {},
                State::disabled{},
                std::nullopt},
           });
    EXPECT_FALSE(m.autoConnectEnabled());
}

// The snapshot is not acted on later by itself; the unlock event brings the device along again and
// starts the attempt.
TEST(AutoConnectStateMachineScenarioTest, LockedSnapshotWaitsForUnlock) {
    Machine m = machineIn(Start::Armed);
    run(m, {
               {Event::sidecarSnapshotUpdated{kVisionPro, std::nullopt, true, at(1.0), false},
                {},
                State::armed{},
                std::nullopt},
               {Event::screenUnlocked{kVisionPro, at(2.0)},
                {autoConnect(kVisionPro)},
                State::connecting{kVisionPro.name, 1, false},
                1},
           });
}

// Success without a display keeps the attempt active and uses the retry timer, set to 6 seconds,
// as the deadline for the display. Once connected, that same timer event has no meaning left.
TEST(AutoConnectStateMachineScenarioTest, DisplayCheckEndsWhenTheDisplayAppears) {
    Machine m = machineIn(Start::ConnectingManual);
    run(m, {
               {succeeded(1, false),
                {Action::scheduleRetry{6.0}},
                State::connecting{kVisionPro.name, 1, true},
                1},
               {Event::virtualDisplayConnected{kConnectedSummary, at(2.0)}, enterConnectedActions(),
                State::connected{kConnectedSummary}, std::nullopt},
               // The cancelled check must not count if it still arrives.
               {Event::retryTimerFired{kVisionPro, false, at(6.0)},
                {},
                State::connected{kConnectedSummary},
                std::nullopt},
           });
}

} // namespace
} // namespace halcyra::enginetest
