#include "AutoConnectStateMachineHistory.h"

#include <limits>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

// Histories of random events, facts and clock moves. RapidCheck shrinks a failing history to a
// shortest one and prints it with the replay's trace; RC_PARAMS sets how many histories run
// (see the README).

namespace halcyra::enginetest {
namespace {

template <typename T> using Gen = rc::Gen<T>;
using Device = std::optional<SidecarDeviceSnapshot>;

// A Vision Pro the framework described badly: the engine reads only id and name.
const SidecarDeviceSnapshot kBlankVisionPro{"", "", "", true, true, 0};

Gen<bool> rarely() {
    return rc::gen::weightedElement<bool>({{4, false}, {1, true}});
}

Gen<bool> usually() {
    return rc::gen::weightedElement<bool>({{1, false}, {4, true}});
}

Gen<Device> availableDevice() {
    return rc::gen::weightedElement<Device>(
        {{3, std::nullopt}, {4, kVisionPro}, {2, kOtherVisionPro}, {1, kBlankVisionPro}});
}

// Mostly none: a connected device ends whatever the engine was doing.
Gen<Device> connectedDevice() {
    return rc::gen::weightedElement<Device>(
        {{12, std::nullopt}, {1, kVisionPro}, {1, kOtherVisionPro}});
}

Gen<std::string> summary() {
    return rc::gen::element<std::string>(kConnectedSummary, "Studio \"Left\" 5K", "");
}

Gen<std::optional<std::string>> optionalSummary() {
    return rc::gen::weightedOneOf<std::optional<std::string>>(
        {{1, rc::gen::just<std::optional<std::string>>(std::nullopt)},
         {1, rc::gen::cast<std::optional<std::string>>(summary())}});
}

Gen<std::optional<std::string>> errorMessage() {
    return rc::gen::element<std::optional<std::string>>(std::nullopt, "Device busy", "");
}

// The replay fills in now, isScreenLocked and the attempt identifier; they are left out here.
Gen<Event> bootEvent() {
    return rc::gen::apply(
        [](bool connected, std::optional<std::string> summary, bool enabled, Device vision) {
            return Event(Event::boot{connected, std::move(summary), enabled, std::move(vision)});
        },
        rarely(), optionalSummary(), usually(), availableDevice());
}

// The nine events that follow boot. Results and timers weigh most: as the controller they
// count only while something is pending, and a series needs several of them in a row.
Gen<Event> laterEvent() {
    const Gen<Event> toggled = rc::gen::apply(
        [](bool enabled, bool connected, std::optional<std::string> summary, Device vision) {
            return Event(Event::autoConnectToggled{enabled, connected, std::move(summary),
                                                   std::move(vision)});
        },
        usually(), rarely(), optionalSummary(), availableDevice());
    const Gen<Event> snapshot = rc::gen::apply(
        [](Device available, Device connected, bool displayActive) {
            Event::sidecarSnapshotUpdated e;
            e.availableVisionPro = std::move(available);
            e.connectedVisionPro = std::move(connected);
            e.isVirtualDisplayActive = displayActive;
            return Event(std::move(e));
        },
        availableDevice(), connectedDevice(), rarely());
    const Gen<Event> displayConnected = rc::gen::map(
        summary(), [](std::string s) { return Event(Event::virtualDisplayConnected{s}); });
    const Gen<Event> displayDisconnected = rc::gen::map(rc::gen::arbitrary<bool>(), [](bool in) {
        return Event(Event::virtualDisplayDisconnected{{}, in});
    });
    const Gen<Event> manual = rc::gen::map(
        availableDevice(), [](Device v) { return Event(Event::manualConnectRequested{v}); });
    const Gen<Event> finished = rc::gen::apply(
        [](bool success, std::optional<std::string> message, bool alreadyConnected) {
            return Event(Event::connectAttemptFinished{
                success, std::move(message), {}, std::nullopt, alreadyConnected});
        },
        rarely(), errorMessage(), rc::gen::arbitrary<bool>());
    const Gen<Event> retry =
        rc::gen::map(availableDevice(), [](Device v) { return Event(Event::retryTimerFired{v}); });
    const Gen<Event> absence = rc::gen::map(
        rc::gen::arbitrary<bool>(), [](bool in) { return Event(Event::absenceTimerFired{in}); });
    const Gen<Event> unlocked =
        rc::gen::map(availableDevice(), [](Device v) { return Event(Event::screenUnlocked{v}); });
    return rc::gen::weightedOneOf<Event>({{1, toggled},
                                          {4, snapshot},
                                          {1, displayConnected},
                                          {1, displayDisconnected},
                                          {1, manual},
                                          {10, finished},
                                          {10, retry},
                                          {5, absence},
                                          {2, unlocked}});
}

// Any of the ten, boot among them as rarely as a switch of the preference.
Gen<Event> anyEvent() {
    return rc::gen::weightedOneOf<Event>({{1, bootEvent()}, {35, laterEvent()}});
}

Gen<double> millisecondsBetween(int from, int to) {
    return rc::gen::map(rc::gen::inRange(from, to), [](int ms) { return ms / 1000.0; });
}

// Mostly short pauses, often exactly one of the engine's own delays, now and then hours.
Gen<double> elapse() {
    return rc::gen::weightedOneOf<double>(
        {{4, millisecondsBetween(0, 2000)},
         {3, rc::gen::element(0.0, 0.1, 0.5, 1.5, 3.0, 6.0, 15.0, 30.0)},
         {2, millisecondsBetween(0, 120000)},
         {1, rc::gen::element(3600.0, 86400.0)}});
}

// Mostly still; sometimes set back or forward a little, a lot, or by decades.
Gen<double> wallClockJump() {
    return rc::gen::weightedOneOf<double>(
        {{12, rc::gen::just(0.0)},
         {2, millisecondsBetween(-120000, 120000)},
         {1, rc::gen::element(-0.2, 10.0, -100.0, 100.0, -3600.0, 30.0 * 86400.0, -365.0 * 86400.0,
                              1.0e9, -1.0e9)}});
}

Gen<HistoryStep> step(Gen<Event> events) {
    return rc::gen::apply(
        [](Event e, double elapse, double jump, bool locks, std::uint32_t pick) {
            return HistoryStep{std::move(e), elapse, jump, locks, pick};
        },
        std::move(events), elapse(), wallClockJump(),
        rc::gen::weightedElement<bool>({{39, false}, {1, true}}),
        rc::gen::inRange<std::uint32_t>(0, 64));
}

// Mostly the agent's own values; otherwise small odd ones, so that the limits and the clamped
// delay list are exercised too.
Gen<AutoConnectConfig> config() {
    const Gen<std::vector<double>> delays = rc::gen::mapcat(rc::gen::inRange(0, 4), [](int count) {
        return rc::gen::container<std::vector<double>>(static_cast<std::size_t>(count),
                                                       rc::gen::element(0.5, 1.5, 3.0));
    });
    const Gen<AutoConnectConfig> odd = rc::gen::apply(
        [](double absence, std::int64_t attempts, std::vector<double> retry, double cooldown,
           double manual, double verification) {
            return AutoConnectConfig{absence,  attempts, std::move(retry),
                                     cooldown, manual,   verification};
        },
        rc::gen::element(0.5, 5.0, 15.0), rc::gen::inRange<std::int64_t>(1, 6), delays,
        rc::gen::element(1.0, 30.0, 120.0), rc::gen::element(0.0, 15.0),
        rc::gen::element(0.5, 6.0));
    return rc::gen::weightedOneOf<AutoConnectConfig>({{3, rc::gen::just(agentConfig())}, {1, odd}});
}

RC_GTEST_PROP(AutoConnectStateMachineHistoryTest, KeepsItsRulesWhateverArrivesWhenever, ()) {
    const AutoConnectConfig configuration = *config();
    // Sometimes start just below the top of the identifier range, so histories wrap around.
    const std::uint64_t lastAttemptID =
        *rc::gen::element<std::uint64_t>(0, std::numeric_limits<std::uint64_t>::max() - 2);
    const auto steps = *rc::gen::container<std::vector<HistoryStep>>(step(anyEvent()));
    HistoryReplay replay(configuration, HistoryMode::Arbitrary, lastAttemptID);
    if (const auto broken = replay.run(steps)) {
        RC_FAIL(*broken);
    }
}

RC_GTEST_PROP(AutoConnectStateMachineHistoryTest, KeepsItsRulesAsTheControllerDrivesIt, ()) {
    const AutoConnectConfig configuration = *config();
    const HistoryStep boot = *step(bootEvent());
    // Longer than the arbitrary ones: steps that would fire a timer or end a connect while
    // nothing is pending are skipped.
    auto steps =
        *rc::gen::scale(3.0, rc::gen::container<std::vector<HistoryStep>>(step(laterEvent())));
    steps.insert(steps.begin(), boot);
    HistoryReplay replay(configuration, HistoryMode::AsController);
    if (const auto broken = replay.run(steps)) {
        RC_FAIL(*broken);
    }
    RC_CLASSIFY(replay.reachedCooldown(), "reached a cool-down");
}

} // namespace
} // namespace halcyra::enginetest
