/*
 * Pins down the state machine's answer to single events, mostly as tables whose rows name a
 * starting state, one event and the expected state, actions and active identifier.
 * expectTransitions builds a new machine for each row, so rows do not influence one another and
 * can be reordered. Identifiers count from the creation of that machine, so the expected number
 * depends on how many attempts the path to the starting state has used: none for Armed, one for
 * ConnectingAuto, three for Cooldown. Tests that need several events in a row, such as those for
 * identifier wrap-around and retry pauses, drive a machine directly through send.
 */
#include "AutoConnectStateMachineTestSupport.h"

#include <limits>

namespace halcyra::enginetest {
namespace {

// Auto-connect on, no display connected and no device in sight, so nothing can start and the only
// possible outcome is armed.
const Event kBootArmed = Event::boot{false, std::nullopt, true, std::nullopt, false};

TEST(AutoConnectStateMachineTest, FreshMachineIsArmedAndHandsOutIdentifiersFromOne) {
    Machine m(agentConfig());
    EXPECT_EQ(m.config(), agentConfig());
    EXPECT_EQ(m.state(), State(State::armed{}));
    EXPECT_TRUE(m.autoConnectEnabled());
    EXPECT_EQ(m.activeAttemptID(), std::nullopt);
    // Called directly because no event has gone through send yet, which would otherwise do this
    // check.
    EXPECT_TRUE(invariantsHold(m));

    // No boot event comes first: a new machine is already armed with auto-connect on, so an unlock
    // with a device in sight is enough to start attempt 1.
    send(m, Event::screenUnlocked{kVisionPro, kT0});
    EXPECT_EQ(m.activeAttemptID(), 1u);
    // The manual request replaces the running attempt and takes a fresh identifier even though the
    // device is the same, so late results of attempt 1 can be told apart.
    send(m, Event::manualConnectRequested{kVisionPro, false});
    EXPECT_EQ(m.activeAttemptID(), 2u);
}

// Zero is never a valid identifier, and invariantsHold rejects it. Counting on from the largest
// value must therefore skip it: after max - 1 comes max, and after max comes 1.
TEST(AutoConnectStateMachineTest, AttemptIdentifierWrapsPastZero) {
    const struct {
        std::uint64_t last;
        std::uint64_t next;
    } cases[] = {
        {std::numeric_limits<std::uint64_t>::max() - 1, std::numeric_limits<std::uint64_t>::max()},
        {std::numeric_limits<std::uint64_t>::max(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        // The seed is the identifier treated as last handed out, not the one the next attempt
        // receives; a seed of max gives 1.
        Machine m = Machine::withNextAttemptIDForTesting(agentConfig(), c.last);
        send(m, Event::boot{false, std::nullopt, true, kVisionPro, false});
        EXPECT_EQ(m.activeAttemptID(), c.next);
        // The result under the new identifier is the current one.
        send(m, succeeded(c.next, true));
        // Shows that a result is matched against the active identifier even after the wrap, when
        // the new value 1 is smaller than the one before it.
        EXPECT_TRUE(m.state().is<State::connected>());
    }
}

// The facts are weighed in a fixed order. A connected display wins even with auto-connect off;
// then the switch decides; only then do a device in sight and an unlocked screen start an attempt.
// Without a summary in the event, the connected state takes the default text.
TEST(AutoConnectStateMachineTest, BootDecidesFromItsFactsAlone) {
    expectTransitions({
        {"ConnectedWithoutSummaryEvenWithAutoOff", Start::Armed,
         Event::boot{true, std::nullopt, false, kVisionPro, false},
         State::connected{kDefaultSummary}, enterConnectedActions(), std::nullopt},
        {"ConnectedWithSummary", Start::ConnectingAuto,
         Event::boot{true, "Display 1920x1080", true, kVisionPro, false},
         State::connected{"Display 1920x1080"}, enterConnectedActions(), std::nullopt},
        {"AutoOff",
         Start::Armed,
         Event::boot{false, std::nullopt, false, kVisionPro, false},
         State::disabled{},
         {},
         std::nullopt},
        {"VisionProUnlocked",
         Start::Armed,
         Event::boot{false, std::nullopt, true, kVisionPro, false},
         State::connecting{kVisionPro.name, 1, false},
         {autoConnect(kVisionPro)},
         1},
        {"VisionProLocked",
         Start::Armed,
         Event::boot{false, std::nullopt, true, kVisionPro, true},
         State::armed{},
         {},
         std::nullopt},
        {"NothingInSight", Start::Disabled, kBootArmed, State::armed{}, {}, std::nullopt},
        // The state before boot is ignored: a running attempt is forgotten, not cancelled.
        {"ForgetsRunningAttempt",
         Start::ConnectingAuto,
         kBootArmed,
         State::armed{},
         {},
         std::nullopt},
        {"LeavesSuppression",
         Start::SuppressedAbsent,
         kBootArmed,
         State::armed{},
         {},
         std::nullopt},
    });
}

// Switching on starts a series only from disabled. In armed, cool-down, suppression or a manual
// attempt the state stays as it is, even with a device in sight. Switching off ends in disabled
// unless a manual attempt is running or the event reports a connected display.
TEST(AutoConnectStateMachineTest, AutoConnectToggled) {
    // The second value says whether a display is connected at that moment. It overrides what the
    // machine believed, so switching off in the connected state leads to disabled when the value
    // is false.
    const Event on = Event::autoConnectToggled{true, false, std::nullopt, kVisionPro, false};
    const Event onLocked = Event::autoConnectToggled{true, false, std::nullopt, kVisionPro, true};
    const Event onNothing =
        Event::autoConnectToggled{true, false, std::nullopt, std::nullopt, false};
    const Event off = Event::autoConnectToggled{false, false, std::nullopt, kVisionPro, false};
    // Reports a connection without a summary, so the expected state shows the default text instead
    // of the summary the machine had stored before.
    const Event offConnected =
        Event::autoConnectToggled{false, true, std::nullopt, kVisionPro, false};
    // Connected, with no device in sight: the display alone moves a running automatic attempt to
    // connected and retires its identifier.
    const Event onConnected =
        Event::autoConnectToggled{true, true, "Display 1920x1080", std::nullopt, false};
    // The full set is expected whatever was pending, even from disabled where nothing was. A
    // manual attempt gets only the first of these, as the other two would cut it short.
    const Actions offActions = {Action::cancelAbsenceCheck{}, Action::cancelRetry{},
                                Action::cancelPendingConnect{}};
    expectTransitions({
        {"OnFromDisabledStartsSeries",
         Start::Disabled,
         on,
         State::connecting{kVisionPro.name, 1, false},
         {autoConnect(kVisionPro)},
         1},
        {"OnFromDisabledLocked", Start::Disabled, onLocked, State::armed{}, {}, std::nullopt},
        {"OnFromDisabledNothingInSight",
         Start::Disabled,
         onNothing,
         State::armed{},
         {},
         std::nullopt},
        {"OnInArmed", Start::Armed, on, State::armed{}, {}, std::nullopt},
        {"OnInCooldown",
         Start::Cooldown,
         on,
         State::cooldownAfterFailure{kT0 + 30s},
         {},
         std::nullopt},
        {"OnInSuppressed",
         Start::SuppressedInSight,
         on,
         State::suppressedAfterManualDisconnect{},
         {},
         std::nullopt},
        {"OnInManualConnecting",
         Start::ConnectingManualAutoOff,
         on,
         State::connecting{kVisionPro.name, 1, true},
         {},
         1},
        {"OffKeepsManualAttempt",
         Start::ConnectingManual,
         off,
         State::connecting{kVisionPro.name, 1, true},
         {Action::cancelAbsenceCheck{}},
         1},
        {"OffStopsAutomaticAttempt", Start::ConnectingAuto, off, State::disabled{}, offActions,
         std::nullopt},
        {"OffStopsPendingRetry", Start::ConnectingAutoRetry, off, State::disabled{}, offActions,
         std::nullopt},
        {"OffWhileConnectedButNoLongerConnected", Start::Connected, off, State::disabled{},
         offActions, std::nullopt},
        {"OffInCooldown", Start::Cooldown, off, State::disabled{}, offActions, std::nullopt},
        {"OffInSuppressed", Start::SuppressedAbsent, off, State::disabled{}, offActions,
         std::nullopt},
        {"OffInArmed", Start::Armed, off, State::disabled{}, offActions, std::nullopt},
        {"OffInDisabled", Start::Disabled, off, State::disabled{}, offActions, std::nullopt},
        {"OffWhileConnected", Start::Connected, offConnected, State::connected{kDefaultSummary},
         enterConnectedActions(), std::nullopt},
        {"OnWhileConnectedElsewhere", Start::ConnectingAuto, onConnected,
         State::connected{"Display 1920x1080"}, enterConnectedActions(), std::nullopt},
    });
}

// The event reports a fact, so neither the auto-connect switch nor a cool-down or suppression
// holds it back. An attempt that was under way loses its identifier, and a machine that was
// already connected takes over the new summary and repeats the entry actions.
TEST(AutoConnectStateMachineTest, VirtualDisplayConnectedEntersConnectedAnywhere) {
    const Event display = Event::virtualDisplayConnected{"Display 2", kT0};
    const std::pair<const char*, Start> starts[] = {
        {"Connecting", Start::ConnectingAuto},
        {"AwaitingDisplay", Start::ConnectingAutoAwaiting},
        {"ManualConnecting", Start::ConnectingManual},
        {"ConnectedReplacesSummary", Start::Connected},
        {"Cooldown", Start::Cooldown},
        {"Disabled", Start::Disabled},
        {"Armed", Start::Armed},
        {"Suppressed", Start::SuppressedAbsent},
    };
    // The rows differ only in their starting state, so they are generated from the list above; a
    // new starting state needs just one more pair.
    std::vector<TransitionCase> cases;
    for (const auto& [name, start] : starts) {
        cases.push_back({name, start, display, State::connected{"Display 2"},
                         enterConnectedActions(), std::nullopt});
    }
    expectTransitions(cases);
}

// Being connected is checked before the lock, so a locked request still flashes there. In the
// other states a lock makes the request do nothing, and a running attempt goes on. Otherwise the
// request overrides cool-down, suppression and the switch, and takes the next identifier: 1 from
// armed, 2 over a running attempt, 4 after the three failures behind Cooldown.
TEST(AutoConnectStateMachineTest, ManualConnectRequested) {
    const Event request = Event::manualConnectRequested{kVisionPro, false};
    const Event locked = Event::manualConnectRequested{kVisionPro, true};
    // Manual attempts are numbered 1 whatever they replace; only the identifier in the last column
    // moves on.
    const State manualConnecting = State::connecting{kVisionPro.name, 1, true};
    // Written out because manualConnectActions needs a device. Without one the request still goes
    // out, with identifier and name left empty.
    const Actions noDevice = {Action::cancelAbsenceCheck{}, Action::cancelRetry{},
                              Action::cancelPendingConnect{},
                              Action::connectNative{std::nullopt, std::nullopt, true, 15.0},
                              Action::flashStatusText{L10n::t("flash.connecting")}};
    expectTransitions({
        {"WhileConnectedOnlyFlashes",
         Start::Connected,
         request,
         State::connected{kConnectedSummary},
         {Action::flashStatusText{L10n::t("flash.connected")}},
         std::nullopt},
        {"WhileConnectedAndLockedStillFlashes",
         Start::Connected,
         locked,
         State::connected{kConnectedSummary},
         {Action::flashStatusText{L10n::t("flash.connected")}},
         std::nullopt},
        {"LockedDoesNothing", Start::Armed, locked, State::armed{}, {}, std::nullopt},
        {"LockedKeepsRunningAttempt",
         Start::ConnectingAuto,
         locked,
         State::connecting{kVisionPro.name, 1, false},
         {},
         1},
        {"FromArmed", Start::Armed, request, manualConnecting, manualConnectActions(kVisionPro), 1},
        {"WithoutVisionPro", Start::Armed, Event::manualConnectRequested{std::nullopt, false},
         State::connecting{std::nullopt, 1, true}, noDevice, 1},
        {"FromDisabled", Start::Disabled, request, manualConnecting,
         manualConnectActions(kVisionPro), 1},
        {"FromSuppressed", Start::SuppressedAbsent, request, manualConnecting,
         manualConnectActions(kVisionPro), 1},
        {"FromCooldown", Start::Cooldown, request, manualConnecting,
         manualConnectActions(kVisionPro), 4},
        {"SupersedesAutomaticAttempt", Start::ConnectingAuto,
         Event::manualConnectRequested{kOtherVisionPro, false},
         State::connecting{kOtherVisionPro.name, 1, true}, manualConnectActions(kOtherVisionPro),
         2},
        {"SupersedesManualAttempt", Start::ConnectingManual, request, manualConnecting,
         manualConnectActions(kVisionPro), 2},
        {"EndsDisplayCheck", Start::ConnectingAutoAwaiting, request, manualConnecting,
         manualConnectActions(kVisionPro), 2},
    });
}

// A result that carries an identifier counts only if it equals the active one, so it is dropped
// when no attempt is active. A result without an identifier is accepted while connecting and
// ignored elsewhere. Failures of manual attempts are flashed and end the attempt; those of
// automatic attempts stay silent, drop their message and move on to the next pause.
TEST(AutoConnectStateMachineTest, ConnectAttemptFinished) {
    // The starting state has handed out only identifier 1, so 7 can never match.
    const Event stale = failed(7);
    // In ConnectingAutoRetry identifier 1 is still active although its failure has been counted. A
    // second failure under it is therefore accepted, raises the attempt number from 2 to 3 and
    // brings the second pause of 3.0 instead of another 1.5.
    expectTransitions({
        {"StaleIdentifierIgnored",
         Start::ConnectingAuto,
         stale,
         State::connecting{kVisionPro.name, 1, false},
         {},
         1},
        {"StaleSuccessIgnored",
         Start::ConnectingManual,
         succeeded(2, true),
         State::connecting{kVisionPro.name, 1, true},
         {},
         1},
        {"IdentifierWithoutActiveAttemptIgnored",
         Start::Cooldown,
         failed(3),
         State::cooldownAfterFailure{kT0 + 30s},
         {},
         std::nullopt},
        {"NoIdentifierOutsideConnectingIgnored",
         Start::Armed,
         failed(std::nullopt),
         State::armed{},
         {},
         std::nullopt},
        {"NoIdentifierWhileConnectingAccepted",
         Start::ConnectingAuto,
         failed(std::nullopt),
         State::connecting{kVisionPro.name, 2, false},
         {Action::scheduleRetry{1.5}},
         1},
        {"SuccessAlreadyConnected", Start::ConnectingAuto, succeeded(1, true),
         State::connected{kVisionPro.name}, enterConnectedActions(), std::nullopt},
        {"SuccessWithoutDisplayWaits",
         Start::ConnectingAuto,
         succeeded(1, false),
         State::connecting{kVisionPro.name, 1, false},
         {Action::scheduleRetry{6.0}},
         1},
        {"ManualFailureFlashesMessageUnlocalized",
         Start::ConnectingManual,
         failed(1, kT0, "flash.no_vision_pro is not a key here"),
         State::armed{},
         {Action::flashStatusText{"flash.no_vision_pro is not a key here"}},
         std::nullopt},
        {"ManualFailureWithoutMessage",
         Start::ConnectingManual,
         failed(1),
         State::armed{},
         {Action::flashStatusText{L10n::t("flash.no_vision_pro")}},
         std::nullopt},
        {"ManualFailureWithAutoOff",
         Start::ConnectingManualAutoOff,
         failed(1, kT0, "Timed out"),
         State::disabled{},
         {Action::flashStatusText{"Timed out"}},
         std::nullopt},
        {"ManualFailureAfterSuccessWithoutDisplay",
         Start::ConnectingManualAwaiting,
         failed(1),
         State::armed{},
         {Action::flashStatusText{L10n::t("flash.no_vision_pro")}},
         std::nullopt},
        {"AutomaticFailureRetriesSilently",
         Start::ConnectingAuto,
         failed(1, kT0, "Refused"),
         State::connecting{kVisionPro.name, 2, false},
         {Action::scheduleRetry{1.5}},
         1},
        {"ResultWhileRetryPendingCountsAsNextFailure",
         Start::ConnectingAutoRetry,
         failed(1),
         State::connecting{kVisionPro.name, 3, false},
         {Action::scheduleRetry{3.0}},
         1},
        {"NotConnectingIgnored",
         Start::Connected,
         failed(std::nullopt),
         State::connected{kConnectedSummary},
         {},
         std::nullopt},
    });
}

// The manual case of a connect without a device: the summary falls back to the fixed text.
TEST(AutoConnectStateMachineTest, SuccessOfDevicelessManualConnectUsesFixedSummary) {
    Machine m(agentConfig());
    send(m, Event::manualConnectRequested{std::nullopt, false});
    send(m, succeeded(1, true));
    // The result event carries no display summary. The connected state normally borrows the device
    // name from the attempt, and here there is none to borrow.
    EXPECT_EQ(m.state(), State(State::connected{kDefaultSummary}));
}

// One retry configuration with the pauses it must produce. The length of afterFailures also sets
// how many failures are played, so its last entry has to be the cool-down.
struct RetryDelayCase {
    const char* name;
    std::vector<double> delays;
    // Counts the first attempt too: with 3, two retries follow it and the third failure starts the
    // cool-down. With 0 the first attempt still runs, so 0 and 1 behave alike.
    std::int64_t maxAutoAttempts;
    // What follows each failure in turn: a pause before the next attempt, or the cool-down.
    std::vector<Action> afterFailures;
};

// The nth failure uses the nth delay, and the last delay repeats once the list is used up: {1.0,
// 2.0} with four attempts gives 1.0, 2.0, 2.0 and then the cool-down of 30. An empty list gives
// 1.5 each time.
TEST(AutoConnectStateMachineTest, RetryPausesFollowTheConfiguredDelays) {
    const RetryDelayCase cases[] = {
        {"Agent",
         {1.5, 3.0},
         3,
         {Action::scheduleRetry{1.5}, Action::scheduleRetry{3.0}, Action::scheduleRetry{30.0}}},
        {"OneDelayServesAll",
         {2.0},
         4,
         {Action::scheduleRetry{2.0}, Action::scheduleRetry{2.0}, Action::scheduleRetry{2.0},
          Action::scheduleRetry{30.0}}},
        {"EmptyListFallsBack",
         {},
         4,
         {Action::scheduleRetry{1.5}, Action::scheduleRetry{1.5}, Action::scheduleRetry{1.5},
          Action::scheduleRetry{30.0}}},
        {"LastDelayRepeats",
         {1.0, 2.0},
         4,
         {Action::scheduleRetry{1.0}, Action::scheduleRetry{2.0}, Action::scheduleRetry{2.0},
          Action::scheduleRetry{30.0}}},
        {"SingleAttempt", {1.5, 3.0}, 1, {Action::scheduleRetry{30.0}}},
        {"NoAttemptsStillCoolsDown", {1.5, 3.0}, 0, {Action::scheduleRetry{30.0}}},
    };
    for (const RetryDelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the delays and the attempt limit are replaced, so the 30 second cool-down of the
        // agent configuration applies to all the cases.
        AutoConnectConfig config = agentConfig();
        config.autoRetryDelays = c.delays;
        config.maxAutoAttempts = c.maxAutoAttempts;
        Machine m(config);
        send(m, Event::boot{false, std::nullopt, true, kVisionPro, false});
        for (std::size_t i = 0; i < c.afterFailures.size(); ++i) {
            SCOPED_TRACE("failure " + std::to_string(i + 1));
            // Spacing the failures 10 seconds apart keeps time moving forward, as each retry timer
            // is sent one second after its failure.
            const Time now = at(10.0 * static_cast<double>(i));
            // The identifier is read afresh on each pass because the timer below starts a new
            // attempt; a fixed one would be ignored as stale from the second failure on.
            EXPECT_EQ(send(m, failed(m.activeAttemptID(), now)), Actions{c.afterFailures[i]});
            if (i + 1 < c.afterFailures.size()) {
                // The state already shows the number of the coming attempt while its pause is
                // still running: after the first failure, with i at 0, it is 2.
                EXPECT_EQ(m.state(),
                          State(State::connecting{kVisionPro.name, static_cast<std::int64_t>(i) + 2,
                                                  false}));
                // Sent after one second even where the pause is 1.5 or 3.0: while a retry is
                // pending the arrival of the timer is enough and its time is not compared. The
                // cool-down, by contrast, checks the clock.
                EXPECT_EQ(send(m, Event::retryTimerFired{kVisionPro, false, now + 1s}),
                          Actions{autoConnect(kVisionPro)});
            } else {
                // Counted from the last failure, not from the start of the series: in the first
                // case the third failure comes at 20 seconds, so the cool-down ends at 50.
                EXPECT_EQ(m.state(), State(State::cooldownAfterFailure{now + 30s}));
                EXPECT_EQ(m.activeAttemptID(), std::nullopt);
            }
        }
    }
}

// One timer serves two purposes while connecting. After a success without a display it ends the
// wait, with a flash for a manual attempt and silently for an automatic one, and starts no new
// attempt. With a retry pending it starts the next attempt if a device is in sight and the screen
// is unlocked, and otherwise falls back to armed. A manual attempt that is still running ignores
// it.
TEST(AutoConnectStateMachineTest, RetryTimerFiredWhileConnecting) {
    const Event fired = Event::retryTimerFired{kVisionPro, false, kT0};
    // In the row with the other device, the request goes to the device named by the timer event,
    // while the state keeps the name it took when the series began.
    expectTransitions({
        {"DisplayCheckRanOutManual",
         Start::ConnectingManualAwaiting,
         fired,
         State::armed{},
         {Action::flashStatusText{L10n::t("flash.display_not_created")}},
         std::nullopt},
        {"DisplayCheckRanOutAutomatic",
         Start::ConnectingAutoAwaiting,
         fired,
         State::armed{},
         {},
         std::nullopt},
        {"ManualStillRunning",
         Start::ConnectingManual,
         fired,
         State::connecting{kVisionPro.name, 1, true},
         {},
         1},
        {"RetryStartsNextAttemptWithCurrentDevice",
         Start::ConnectingAutoRetry,
         Event::retryTimerFired{kOtherVisionPro, false, kT0},
         State::connecting{kVisionPro.name, 2, false},
         {autoConnect(kOtherVisionPro)},
         2},
        {"RetryWhileLocked",
         Start::ConnectingAutoRetry,
         Event::retryTimerFired{kVisionPro, true, kT0},
         State::armed{},
         {},
         std::nullopt},
        {"RetryWithoutVisionPro",
         Start::ConnectingAutoRetry,
         Event::retryTimerFired{std::nullopt, false, kT0},
         State::armed{},
         {},
         std::nullopt},
    });
}

// The display check of a manual attempt that was started with auto-connect off rests in disabled.
TEST(AutoConnectStateMachineTest, DisplayCheckOfManualAttemptRestsInDisabledWhenAutoIsOff) {
    Machine m = machineIn(Start::ConnectingManualAutoOff);
    // Puts the machine into the wait for a display; without this step the timer event would be
    // ignored, as for a manual attempt still running.
    send(m, succeeded(1, false));
    EXPECT_EQ(send(m, Event::retryTimerFired{kVisionPro, false, kT0}),
              Actions{Action::flashStatusText{L10n::t("flash.display_not_created")}});
    EXPECT_EQ(m.state(), State(State::disabled{}));
}

// The timer is checked against the stored end. Fired at 20 of 30 seconds it is set again for 10;
// at 29.8 the remaining 0.2 is raised to 0.5. With the clock at -70 the wait would grow to 100
// seconds, so it is capped at 30 and the end moves to -40. Reaching the end exactly is enough to
// start a new series, whose identifier is 4 after three used ones.
TEST(AutoConnectStateMachineTest, RetryTimerFiredInCooldown) {
    // Start::Cooldown places the third failure at kT0, so this is the end it has stored.
    const Time until = kT0 + 30s;
    expectTransitions({
        {"TenSecondsEarly",
         Start::Cooldown,
         Event::retryTimerFired{kVisionPro, false, at(20.0)},
         State::cooldownAfterFailure{until},
         {Action::scheduleRetry{10.0}},
         std::nullopt},
        {"JustBeforeEndWaitsAtLeastHalfASecond",
         Start::Cooldown,
         Event::retryTimerFired{kVisionPro, false, at(29.8)},
         State::cooldownAfterFailure{until},
         {Action::scheduleRetry{0.5}},
         std::nullopt},
        {"ClockSetBackCapsTheEnd",
         Start::Cooldown,
         Event::retryTimerFired{kVisionPro, false, at(-70.0)},
         State::cooldownAfterFailure{at(-40.0)},
         {Action::scheduleRetry{30.0}},
         std::nullopt},
        {"AtEndStartsNewSeries",
         Start::Cooldown,
         Event::retryTimerFired{kOtherVisionPro, false, until},
         State::connecting{kOtherVisionPro.name, 1, false},
         {autoConnect(kOtherVisionPro)},
         4},
        {"AfterEndLocked",
         Start::Cooldown,
         Event::retryTimerFired{kVisionPro, true, at(31.0)},
         State::armed{},
         {},
         std::nullopt},
        {"AfterEndNothingInSight",
         Start::Cooldown,
         Event::retryTimerFired{std::nullopt, false, at(31.0)},
         State::armed{},
         {},
         std::nullopt},
    });
}

// A timer event may still arrive after its purpose has gone. Outside connecting and cool-down it
// must not start an attempt, even though the event brings a device in sight and an unlocked
// screen.
TEST(AutoConnectStateMachineTest, RetryTimerFiredElsewhereDoesNothing) {
    const Event fired = Event::retryTimerFired{kVisionPro, false, kT0};
    expectTransitions({
        {"Connected",
         Start::Connected,
         fired,
         State::connected{kConnectedSummary},
         {},
         std::nullopt},
        {"Disabled", Start::Disabled, fired, State::disabled{}, {}, std::nullopt},
        {"Armed", Start::Armed, fired, State::armed{}, {}, std::nullopt},
        {"Suppressed",
         Start::SuppressedInSight,
         fired,
         State::suppressedAfterManualDisconnect{},
         {},
         std::nullopt},
    });
}

} // namespace
} // namespace halcyra::enginetest
