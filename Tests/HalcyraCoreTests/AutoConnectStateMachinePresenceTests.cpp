/*
 * Checks how the engine reacts to losing the virtual display, to device snapshots, to the absence
 * timer and to the screen being unlocked. Most tests are tables for expectTransitions: a row names
 * a start, sends one event and gives the state, actions and last value expected afterwards. That
 * last value is set only in rows that end in connecting. When an absence began does not show in
 * the expected state, so two tests build a machine themselves and read it through Peer. Times are
 * offsets from kT0, which is also when the absence of Start::SuppressedAbsent begins.
 */
#include "AutoConnectStateMachineTestSupport.h"

namespace halcyra::enginetest {
namespace {

// Carries no fields, so a row expecting it cannot tell whether an absence is running or since
// when; only the actions and Peer::absentSince show that.
const State kSuppressed = State::suppressedAfterManualDisconnect{};

// The defaults mean an unlocked screen and no active display. From a connected start, a snapshot
// without a connected device therefore counts as a lost connection unless displayActive is passed
// as true. The first two parameters share a type, so swapping them still compiles: available comes
// first, then connected.
Event snapshot(std::optional<SidecarDeviceSnapshot> available,
               std::optional<SidecarDeviceSnapshot> connected, Time now, bool locked = false,
               bool displayActive = false) {
    // The event takes the lock before the time, the reverse of this helper's parameters.
    return Event::sidecarSnapshotUpdated{std::move(available), std::move(connected), locked, now,
                                         displayActive};
}

// With auto-connect on, losing the display leads to suppression from connecting, cooldown and
// armed as well as from connected. The absence check is scheduled only when the event says that
// nothing is in sight.
TEST(AutoConnectStateMachinePresenceTest, VirtualDisplayDisconnectedDropsTheConnection) {
    const Event stillInSight = Event::virtualDisplayDisconnected{at(2.0), true};
    const Event gone = Event::virtualDisplayDisconnected{at(2.0), false};
    // The full 15 seconds, even for the start whose absence already runs from kT0. Keeping that
    // old start would leave 13 seconds at the time of this event, so the row shows that a new
    // disconnect restarts the wait.
    const Actions absence = {Action::scheduleAbsenceCheck{15.0}};
    expectTransitions({
        {"InSight", Start::Connected, stillInSight, kSuppressed, dropConnectionActions(),
         std::nullopt},
        {"Gone", Start::Connected, gone, kSuppressed, dropConnectionActions() + absence,
         std::nullopt},
        {"WhileConnecting", Start::ConnectingAuto, gone, kSuppressed,
         dropConnectionActions() + absence, std::nullopt},
        {"WhileAwaitingDisplay", Start::ConnectingManualAwaiting, stillInSight, kSuppressed,
         dropConnectionActions(), std::nullopt},
        {"InCooldown", Start::Cooldown, stillInSight, kSuppressed, dropConnectionActions(),
         std::nullopt},
        {"InArmed", Start::Armed, gone, kSuppressed, dropConnectionActions() + absence,
         std::nullopt},
        {"AgainWhileSuppressedRestartsAbsence", Start::SuppressedAbsent, gone, kSuppressed,
         dropConnectionActions() + absence, std::nullopt},
        // With auto-connect off there is nothing to suppress, so no absence timer either.
        {"AutoOffConnected", Start::ConnectedAutoOff, gone, State::disabled{},
         dropConnectionActions(), std::nullopt},
        {"AutoOffManualConnecting", Start::ConnectingManualAutoOff, gone, State::disabled{},
         dropConnectionActions(), std::nullopt},
        {"AutoOffDisabled", Start::Disabled, gone, State::disabled{}, dropConnectionActions(),
         std::nullopt},
    });
}

// The start already has an absence running from kT0, so both outcomes are visible changes: out of
// sight moves it to 2 seconds, in sight clears it.
TEST(AutoConnectStateMachinePresenceTest, AbsenceIsTimedFromTheDisconnect) {
    const struct {
        const char* name;
        bool stillInSight;
        std::optional<Time> absentSince;
    } cases[] = {
        {"Gone", false, at(2.0)},
        {"InSight", true, std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message; EXPECT_EQ does not stop the loop, so later rows
        // still run.
        SCOPED_TRACE(c.name);
        // A fresh machine for each row, so that no row starts from the absence the previous one
        // left behind.
        Machine m = machineIn(Start::SuppressedAbsent);
        send(m, Event::virtualDisplayDisconnected{at(2.0), c.stillInSight});
        EXPECT_EQ(Peer::absentSince(m), c.absentSince);
    }
}

// A connected device settles the matter from each start in the table, even with nothing listed as
// available and even behind a locked screen. The lock holds back automatic connects, not the
// recognition of a connection that exists.
TEST(AutoConnectStateMachinePresenceTest, SnapshotWithConnectedDeviceIsEvidenceOfConnection) {
    // Deliberately not the device that Start::ConnectingAuto is connecting to, so the rows show
    // that the name comes from the snapshot and not from the running attempt.
    const Event connected = snapshot(std::nullopt, kOtherVisionPro, kT0);
    // Expected wherever the snapshot is what establishes the connection. A machine already
    // connected keeps the summary it has and repeats no actions.
    const State connectedState = State::connected{kOtherVisionPro.name};
    expectTransitions({
        {"Disabled", Start::Disabled, connected, connectedState, enterConnectedActions(),
         std::nullopt},
        {"Armed", Start::Armed, connected, connectedState, enterConnectedActions(), std::nullopt},
        {"Connecting", Start::ConnectingAuto, connected, connectedState, enterConnectedActions(),
         std::nullopt},
        {"AwaitingDisplay", Start::ConnectingAutoAwaiting, connected, connectedState,
         enterConnectedActions(), std::nullopt},
        {"Cooldown", Start::Cooldown, connected, connectedState, enterConnectedActions(),
         std::nullopt},
        {"Suppressed", Start::SuppressedAbsent, connected, connectedState, enterConnectedActions(),
         std::nullopt},
        {"AlreadyConnectedKeepsSummary",
         Start::Connected,
         connected,
         State::connected{kConnectedSummary},
         {},
         std::nullopt},
        {"EvenWhileLocked", Start::Armed, snapshot(std::nullopt, kVisionPro, kT0, true),
         State::connected{kVisionPro.name}, enterConnectedActions(), std::nullopt},
    });
}

// What a missing connected device means depends on the state. Once connected, an active display
// outweighs it; while connecting, it is ignored because the attempt's own result decides; when
// armed, a connect starts only with a device in sight and the screen unlocked.
TEST(AutoConnectStateMachinePresenceTest, SnapshotWithoutConnectedDevice) {
    // Used by a single row: connection lost, auto-connect on, nothing in sight. The same snapshot
    // with auto-connect off ends in disabled and needs no timer.
    const Actions absence = {Action::scheduleAbsenceCheck{15.0}};
    expectTransitions({
        {"ConnectedDisplayStillActive",
         Start::Connected,
         snapshot(std::nullopt, std::nullopt, kT0, false, true),
         State::connected{kConnectedSummary},
         {},
         std::nullopt},
        {"ConnectedDisplayGoneVisionProInSight", Start::Connected,
         snapshot(kVisionPro, std::nullopt, kT0), kSuppressed, dropConnectionActions(),
         std::nullopt},
        {"ConnectedDisplayGoneNothingInSight", Start::Connected,
         snapshot(std::nullopt, std::nullopt, kT0), kSuppressed, dropConnectionActions() + absence,
         std::nullopt},
        {"ConnectedAutoOffDisplayGone", Start::ConnectedAutoOff,
         snapshot(std::nullopt, std::nullopt, kT0), State::disabled{}, dropConnectionActions(),
         std::nullopt},
        {"ConnectingWaitsForItsResult",
         Start::ConnectingAuto,
         snapshot(std::nullopt, std::nullopt, kT0),
         State::connecting{kVisionPro.name, 1, false},
         {},
         1},
        {"DisabledIgnores",
         Start::Disabled,
         snapshot(kVisionPro, std::nullopt, kT0),
         State::disabled{},
         {},
         std::nullopt},
        {"ArmedStartsSeries",
         Start::Armed,
         snapshot(kVisionPro, std::nullopt, kT0),
         State::connecting{kVisionPro.name, 1, false},
         {autoConnect(kVisionPro)},
         1},
        {"ArmedLocked",
         Start::Armed,
         snapshot(kVisionPro, std::nullopt, kT0, true),
         State::armed{},
         {},
         std::nullopt},
        {"ArmedNothingInSight",
         Start::Armed,
         snapshot(std::nullopt, std::nullopt, kT0),
         State::armed{},
         {},
         std::nullopt},
    });
}

// A cooldown ends early once nothing is in sight, and otherwise when its time is up. Either way
// the pending retry has to be cancelled, or it would outlive the state it was scheduled for.
TEST(AutoConnectStateMachinePresenceTest, SnapshotInCooldown) {
    // The end counts as over: 29 seconds changes nothing, while exactly 30 starts a new series
    // whose connecting state is back at 1. At 40 seconds behind a locked screen the engine only
    // goes to armed.
    const Time until = kT0 + 30s;
    expectTransitions({
        {"VisionProGoneEndsEarly",
         Start::Cooldown,
         snapshot(std::nullopt, std::nullopt, at(5.0)),
         State::armed{},
         {Action::cancelRetry{}},
         std::nullopt},
        {"VisionProBeforeEnd",
         Start::Cooldown,
         snapshot(kVisionPro, std::nullopt, at(29.0)),
         State::cooldownAfterFailure{until},
         {},
         std::nullopt},
        {"VisionProAtEnd",
         Start::Cooldown,
         snapshot(kVisionPro, std::nullopt, until),
         State::connecting{kVisionPro.name, 1, false},
         {Action::cancelRetry{}, autoConnect(kVisionPro)},
         4},
        {"VisionProAfterEndLocked",
         Start::Cooldown,
         snapshot(kVisionPro, std::nullopt, at(40.0), true),
         State::armed{},
         {Action::cancelRetry{}},
         std::nullopt},
    });
}

// Suppression lifts only after an unbroken absence of 15 seconds, locked or not, and leads to
// armed without a connect.
TEST(AutoConnectStateMachinePresenceTest, SnapshotWhileSuppressed) {
    const Actions absence = {Action::scheduleAbsenceCheck{15.0}};
    // With the absence running from kT0, 14 seconds leaves the pending timer alone, while 15 and
    // 20 rearm and cancel it. At -5 the clock reads earlier than the start, so the wait begins
    // again in full.
    expectTransitions({
        {"InSightNothingPending",
         Start::SuppressedInSight,
         snapshot(kVisionPro, std::nullopt, at(5.0)),
         kSuppressed,
         {},
         std::nullopt},
        {"SeenAgainCancelsAbsence",
         Start::SuppressedAbsent,
         snapshot(kVisionPro, std::nullopt, at(5.0)),
         kSuppressed,
         {Action::cancelAbsenceCheck{}},
         std::nullopt},
        {"FirstMissedStartsAbsence", Start::SuppressedInSight,
         snapshot(std::nullopt, std::nullopt, at(5.0)), kSuppressed, absence, std::nullopt},
        {"StillMissingTimerPending",
         Start::SuppressedAbsent,
         snapshot(std::nullopt, std::nullopt, at(14.0)),
         kSuppressed,
         {},
         std::nullopt},
        {"MissingLongEnoughRearms",
         Start::SuppressedAbsent,
         snapshot(std::nullopt, std::nullopt, at(20.0)),
         State::armed{},
         {Action::cancelAbsenceCheck{}},
         std::nullopt},
        {"MissingExactlyLongEnoughRearms",
         Start::SuppressedAbsent,
         snapshot(std::nullopt, std::nullopt, at(15.0)),
         State::armed{},
         {Action::cancelAbsenceCheck{}},
         std::nullopt},
        {"ClockSetBackRestartsAbsence", Start::SuppressedAbsent,
         snapshot(std::nullopt, std::nullopt, at(-5.0)), kSuppressed, absence, std::nullopt},
        {"LockDoesNotMatter",
         Start::SuppressedAbsent,
         snapshot(std::nullopt, std::nullopt, at(20.0), true),
         State::armed{},
         {Action::cancelAbsenceCheck{}},
         std::nullopt},
    });
}

// Repeated misses must not move the start, or frequent snapshots would keep putting off the
// rearming. A clock set back is the exception: keeping kT0 at -5 seconds would stretch the wait to
// 20 seconds, so the start becomes -5.
TEST(AutoConnectStateMachinePresenceTest, SnapshotKeepsAbsenceStartUntilSeenAgain) {
    const struct {
        const char* name;
        Start start;
        Event event;
        std::optional<Time> absentSince;
    } cases[] = {
        {"SeenAgain", Start::SuppressedAbsent, snapshot(kVisionPro, std::nullopt, at(5.0)),
         std::nullopt},
        {"FirstMissed", Start::SuppressedInSight, snapshot(std::nullopt, std::nullopt, at(5.0)),
         at(5.0)},
        {"StillMissing", Start::SuppressedAbsent, snapshot(std::nullopt, std::nullopt, at(5.0)),
         kT0},
        {"ClockSetBack", Start::SuppressedAbsent, snapshot(std::nullopt, std::nullopt, at(-5.0)),
         at(-5.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m = machineIn(c.start);
        // The actions are left to the table tests; only the stored start matters here.
        send(m, c.event);
        EXPECT_EQ(Peer::absentSince(m), c.absentSince);
    }
}

// A timer that fires early is scheduled again for the remainder. Rearming here expects no
// cancelAbsenceCheck, unlike rearming by snapshot, since the timer has already gone off. In states
// other than suppressed, a late one changes nothing.
TEST(AutoConnectStateMachinePresenceTest, AbsenceTimerFired) {
    // At 10 seconds 5 remain. At 14.95 only 0.05 would remain, which is raised to 0.1. At -3 the
    // wait restarts at 15 rather than growing to 18.
    expectTransitions({
        {"TenSecondsIn",
         Start::SuppressedAbsent,
         Event::absenceTimerFired{false, at(10.0)},
         kSuppressed,
         {Action::scheduleAbsenceCheck{5.0}},
         std::nullopt},
        {"AlmostThereWaitsAtLeastATenth",
         Start::SuppressedAbsent,
         Event::absenceTimerFired{false, at(14.95)},
         kSuppressed,
         {Action::scheduleAbsenceCheck{0.1}},
         std::nullopt},
        {"FullIntervalRearmsSilently",
         Start::SuppressedAbsent,
         Event::absenceTimerFired{false, at(15.0)},
         State::armed{},
         {},
         std::nullopt},
        {"ClockSetBackRestartsAbsence",
         Start::SuppressedAbsent,
         Event::absenceTimerFired{false, at(-3.0)},
         kSuppressed,
         {Action::scheduleAbsenceCheck{15.0}},
         std::nullopt},
        {"VisionProBackKeepsSuppression",
         Start::SuppressedAbsent,
         Event::absenceTimerFired{true, at(15.0)},
         kSuppressed,
         {},
         std::nullopt},
        {"NoAbsenceYetStartsIt",
         Start::SuppressedInSight,
         Event::absenceTimerFired{false, at(15.0)},
         kSuppressed,
         {Action::scheduleAbsenceCheck{15.0}},
         std::nullopt},
        {"OutlivedSuppressionInArmed",
         Start::Armed,
         Event::absenceTimerFired{false, at(15.0)},
         State::armed{},
         {},
         std::nullopt},
        {"OutlivedSuppressionWhileConnecting",
         Start::ConnectingAuto,
         Event::absenceTimerFired{false, at(15.0)},
         State::connecting{kVisionPro.name, 1, false},
         {},
         1},
        {"OutlivedSuppressionInDisabled",
         Start::Disabled,
         Event::absenceTimerFired{false, at(15.0)},
         State::disabled{},
         {},
         std::nullopt},
    });
}

// Unlocking makes up for a connect the lock held back, but only from armed or from a cooldown that
// is over. It does not lift suppression, even after 60 seconds, nor disturb a running attempt.
TEST(AutoConnectStateMachinePresenceTest, ScreenUnlocked) {
    // The same limit as for snapshots: 29 seconds is too early, 30 connects, and 31 with nothing
    // in sight just cancels the retry and arms.
    const Time until = kT0 + 30s;
    expectTransitions({
        {"ArmedWithVisionPro",
         Start::Armed,
         Event::screenUnlocked{kVisionPro, kT0},
         State::connecting{kVisionPro.name, 1, false},
         {autoConnect(kVisionPro)},
         1},
        {"ArmedNothingInSight",
         Start::Armed,
         Event::screenUnlocked{std::nullopt, kT0},
         State::armed{},
         {},
         std::nullopt},
        {"CooldownBeforeEnd",
         Start::Cooldown,
         Event::screenUnlocked{kVisionPro, at(29.0)},
         State::cooldownAfterFailure{until},
         {},
         std::nullopt},
        {"CooldownOver",
         Start::Cooldown,
         Event::screenUnlocked{kVisionPro, until},
         State::connecting{kVisionPro.name, 1, false},
         {Action::cancelRetry{}, autoConnect(kVisionPro)},
         4},
        {"CooldownOverNothingInSight",
         Start::Cooldown,
         Event::screenUnlocked{std::nullopt, at(31.0)},
         State::armed{},
         {Action::cancelRetry{}},
         std::nullopt},
        {"SuppressedStaysSuppressed",
         Start::SuppressedInSight,
         Event::screenUnlocked{kVisionPro, at(60.0)},
         kSuppressed,
         {},
         std::nullopt},
        {"Connecting",
         Start::ConnectingAutoRetry,
         Event::screenUnlocked{kVisionPro, kT0},
         State::connecting{kVisionPro.name, 2, false},
         {},
         1},
        {"Connected",
         Start::Connected,
         Event::screenUnlocked{kVisionPro, kT0},
         State::connected{kConnectedSummary},
         {},
         std::nullopt},
        {"Disabled",
         Start::Disabled,
         Event::screenUnlocked{kVisionPro, kT0},
         State::disabled{},
         {},
         std::nullopt},
    });
}

} // namespace
} // namespace halcyra::enginetest
