/*
 * Checks when the bridge reads the device lists again and when it reports the result: at start,
 * after framework and Darwin notifications, on the backup timer and on request. A typical test
 * starts monitoring, changes the simulated world, moves the clock and counts the entries in
 * reports, while the last log line names the source behind the refresh. settle runs what is
 * already queued and advance makes timed work due, so their order matters. To watch one source, a
 * test shuts off the others, with setPollingAllowed for the timer and setAnnouncesChanges for the
 * world's own notifications. The later tests cover stopping and releasing.
 */
#include "BridgeTestSupport.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <gmock/gmock.h>

namespace halcyra {
namespace {

using sim::SidecarWorld;
using sim::SimSidecarDevice;
using testing::BridgeTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::loadedLine;
using testing::registeredLine;
using ::testing::SizeIs;

// The snapshot expected for SimSidecarDevice::visionPro with visionProID. Only the status can be
// varied, and a different status is enough for the bridge to see a change.
SidecarDeviceSnapshot visionProSnapshot(std::uint64_t status = 0) {
    return {testing::visionProID, "Apple Vision Pro", "RealityDevice14,1", true, true, status};
}

class BridgeMonitoringTest : public BridgeTest {
protected:
    void startAndSettle() {
        bridge->startMonitoring();
        settle();
    }

    // Both Darwin names added up: 2 is a full set, 0 a complete teardown, and a second set left
    // over from a repeated start would give 4.
    std::size_t registrations() const {
        auto& notify = sim::SimulatedWorld::current().notifyService();
        return notify.registrationCount(SidecarWorld::deviceGenerationName()) +
               notify.registrationCount(SidecarWorld::connectionGenerationName());
    }
    // In the center the runtime's framework posts in.
    std::size_t observers() {
        // Kept apart from the Darwin registrations, since these observers sit in another center. A
        // full set is 2 here as well.
        return under().defaultCenterObserverCount(SidecarWorld::devicesChangedNotification) +
               under().defaultCenterObserverCount(
                   SidecarWorld::connectedDevicesChangedNotification);
    }
};

TEST_P(BridgeMonitoringTest, StartRegistersEverySourceAndReportsTheFirstPairEvenIfEmpty) {
    startAndSettle();

    // This pair equals the empty one a new bridge holds, so a rule of reporting changes alone
    // would have stayed silent. The first refresh after a start reports regardless.
    EXPECT_THAT(reports, ElementsAre(SidecarNativeBridge::Snapshots{}));
    EXPECT_EQ(registrations(), 2u);
    EXPECT_EQ(observers(), 2u);
    // The order counts too: both names are registered before the lists are read, so a change made
    // during the reading still raises a notification.
    EXPECT_THAT(log.lines(),
                ElementsAre(loadedLine, registeredLine(SidecarWorld::deviceGenerationName()),
                            registeredLine(SidecarWorld::connectionGenerationName()),
                            "INFO Sidecar snapshot (startup): available=none, connected=none, "
                            "totalDevices=0"));
    // The startup refresh asks the relay, so a headset only the relay knows is found at once.
    EXPECT_EQ(callCount("allDevicesByForcingFetchFromRelay:"), 1u);
}

TEST_P(BridgeMonitoringTest, StartupFindsARelayOnlyHeadsetAndCachesThePair) {
    const auto key = world.addDevice(SimSidecarDevice::visionPro(testing::visionProID),
                                     SidecarWorld::Visibility::relayOnly);
    world.addDevice(SimSidecarDevice::iPad(testing::iPadID));
    world.setConnected(key, true);
    startAndSettle();

    // One headset fills both places: being connected does not take it out of the available ones.
    const SidecarNativeBridge::Snapshots expected{visionProSnapshot(), visionProSnapshot()};
    EXPECT_THAT(reports, ElementsAre(expected));
    EXPECT_EQ(bridge->currentSnapshots(), expected);
    // The total of 2 includes the iPad, although neither snapshot shows it.
    EXPECT_EQ(log.lines().back(), "INFO Sidecar snapshot (startup): available=Apple Vision Pro "
                                  "[reality=true], connected=Apple Vision Pro, totalDevices=2");
}

// The backup timer reads the lists every 3 s while polling is allowed, reporting only changes.
TEST_P(BridgeMonitoringTest, BackupTimerReportsOnlyChangesAndOnlyWhilePollingIsAllowed) {
    const auto key = world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));
    startAndSettle();
    // From here on the world changes silently, so a tick is the only thing that can discover a
    // change.
    world.setAnnouncesChanges(false);
    const auto linesAtStart = log.lines().size();

    advance(3.0); // nothing changed
    EXPECT_THAT(reports, SizeIs(1));

    auto changed = SimSidecarDevice::visionPro(testing::visionProID);
    changed.status = platform::ObjCValue::Number::ofUnsignedLongLong(7);
    world.updateDevice(key, changed);
    // The gate closes with a change already waiting, so a tick that still read the lists would
    // give itself away by a report.
    bridge->setPollingAllowed(false);
    advance(3.0);
    advance(3.0);
    EXPECT_THAT(reports, SizeIs(1)) << "ticks do nothing while polling is off";

    bridge->setPollingAllowed(true);
    // The ticks fall at 3, 6, 9, 12 and 15 s. At 3 s nothing had changed, at 6 and 9 s the gate
    // was closed, and this one at 12 s finds status 7.
    advance(3.0);
    ASSERT_THAT(reports, SizeIs(2));
    EXPECT_EQ(reports.back().available, visionProSnapshot(7));

    advance(3.0);
    EXPECT_THAT(reports, SizeIs(2));
    const auto lines = log.lines();
    // One line for the whole run: a tick that finds no change is silent in the log as well as in
    // the reports.
    EXPECT_THAT(std::vector(lines.begin() + linesAtStart, lines.end()),
                ElementsAre("INFO Sidecar snapshot (backupTimer): available=Apple Vision Pro "
                            "[reality=true], connected=none, totalDevices=1"));
    // Timer ticks never ask the relay.
    EXPECT_EQ(callCount("allDevicesByForcingFetchFromRelay:"), 1u);
}

// A closed gate takes the timer away (a connected agent then has nothing waking it), but the
// ticks after it opens again keep the schedule that monitoring started with.
TEST_P(BridgeMonitoringTest, ReopenedPollingGateKeepsTheTimersSchedule) {
    const auto key = world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));
    startAndSettle();
    world.setAnnouncesChanges(false);
    bridge->setPollingAllowed(false);
    // Lets the bridge take the timer away before the clock moves past the next tick.
    settle();
    advance(4.0); // the tick at 3 s is skipped
    auto changed = SimSidecarDevice::visionPro(testing::visionProID);
    changed.status = platform::ObjCValue::Number::ofUnsignedLongLong(9);
    world.updateDevice(key, changed);
    bridge->setPollingAllowed(true);
    settle();
    // 4.0 + 1.9 gives 5.9 s. A timer that fired on reopening would have reported by now, and one
    // restarted at 4.0 s would not be due until 7.0 s, so a report at 6.0 s proves the old
    // schedule.
    advance(1.9);
    EXPECT_THAT(reports, SizeIs(1)) << "no tick between the grid's points";
    advance(0.1);
    ASSERT_THAT(reports, SizeIs(2)) << "the tick at 6 s";
    EXPECT_EQ(reports.back().available, visionProSnapshot(9));

    bridge->setPollingAllowed(false);
    settle();
    advance(3.5); // 9.5 s: the tick at 9 s passed while closed
    changed.status = platform::ObjCValue::Number::ofUnsignedLongLong(10);
    world.updateDevice(key, changed);
    bridge->setPollingAllowed(true);
    settle();
    // 9.5 + 2.4 gives 11.9 s. A timer restarted on reopening would be due at 12.5 s, not at 12.0
    // s.
    advance(2.4);
    EXPECT_THAT(reports, SizeIs(2));
    advance(0.1);
    EXPECT_THAT(reports, SizeIs(3)) << "the tick at 12 s";
}

TEST_P(BridgeMonitoringTest, BurstOfNotificationsGivesOneRefreshWithTheLastReason) {
    startAndSettle();
    bridge->setPollingAllowed(false);
    world.setAnnouncesChanges(false);
    // Added without an announcement, so the three posts below are the only triggers, and there is
    // one change for them to find.
    world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));

    auto& center = under().defaultCenter();
    center.post(SidecarWorld::devicesChangedNotification);
    // Settled before the clock moves, so that the bridge counts its wait from the moment of the
    // post.
    settle();
    advance(0.05);
    center.post(SidecarWorld::connectedDevicesChangedNotification);
    settle();
    advance(0.05);
    sim::SimulatedWorld::current().notifyService().post(SidecarWorld::connectionGenerationName());
    settle();

    // The posts came at 0, 0.05 and 0.10 s, and each starts the 0.15 s wait anew, so the refresh
    // is due at 0.25 s. This step ends at 0.249 s and the next at 0.251 s. A wait counted from the
    // first or second post would have ended at 0.15 or 0.20 s and shown up here.
    advance(0.149);
    EXPECT_THAT(reports, SizeIs(1)) << "still settling";
    advance(0.002);
    ASSERT_THAT(reports, SizeIs(2));
    EXPECT_EQ(log.lines().back(),
              "INFO Sidecar snapshot (darwin:connection-generation): available=Apple Vision Pro "
              "[reality=true], connected=none, totalDevices=1");
    advance(1.0);
    EXPECT_THAT(reports, SizeIs(2));
}

TEST_P(BridgeMonitoringTest, EachSourceNamesItselfInTheSnapshotLine) {
    startAndSettle();
    bridge->setPollingAllowed(false);
    world.setAnnouncesChanges(false);
    // Pairs a way to post with the reason expected in the snapshot line. The prefix tells the two
    // kinds of source apart: nc for the framework's center, darwin for the notify service.
    const struct {
        std::function<void()> post;
        std::string reason;
    } cases[] = {
        {[this] { under().defaultCenter().post(SidecarWorld::devicesChangedNotification); },
         "nc:SidecarDevicesChangedNotification"},
        {[this] {
             under().defaultCenter().post(SidecarWorld::connectedDevicesChangedNotification);
         },
         "nc:SidecarDisplayManagerConnectedDevicesChangedNotification"},
        {[] {
             sim::SimulatedWorld::current().notifyService().post(
                 SidecarWorld::deviceGenerationName());
         },
         "darwin:device-generation"},
        {[] {
             sim::SimulatedWorld::current().notifyService().post(
                 SidecarWorld::connectionGenerationName());
         },
         "darwin:connection-generation"},
    };
    const auto key = world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].reason);
        // A change each time, or the refresh would report nothing.
        world.updateDevice(key, SimSidecarDevice::make(testing::visionProID, "Apple Vision Pro",
                                                       "RealityDevice14,1", true, true, i + 1));
        cases[i].post();
        settle();
        // Exactly the settling time that follows a notification, so the refresh becomes due with
        // this step.
        advance(0.15);
        EXPECT_EQ(log.lines().back(), "INFO Sidecar snapshot (" + cases[i].reason +
                                          "): available=Apple Vision Pro [reality=true], "
                                          "connected=none, totalDevices=1");
        // The status runs from 1 to 4 over the loop, so a report left from the pass before would
        // carry the wrong number.
        EXPECT_EQ(reports.back().available, visionProSnapshot(i + 1));
    }
}

TEST_P(BridgeMonitoringTest, ExplicitRefreshReportsEvenWithoutChangeAndKeywordWaitsForIt) {
    world.addDevice(SimSidecarDevice::visionPro(testing::visionProID, "Work Vision Pro"));
    world.addDevice(SimSidecarDevice::visionPro(testing::secondVisionProID, "Office Vision Pro"));
    startAndSettle();
    ASSERT_THAT(reports, SizeIs(1));
    // Both headsets qualify; without a keyword the one added first is chosen.
    EXPECT_EQ(reports[0].available->name, "Work Vision Pro");

    bridge->setCustomKeyword("office");
    settle();
    EXPECT_THAT(reports, SizeIs(1));
    EXPECT_EQ(bridge->currentSnapshots().available->name, "Work Vision Pro")
        << "a keyword change alone changes nothing";

    // This refresh is the first to apply the new keyword, so the choice moves to the second
    // headset.
    bridge->triggerRelayRefresh("manual");
    settle();
    // Nothing has changed since the refresh before. A timer tick would stay silent here, while an
    // explicit request reports the same pair again.
    bridge->triggerRelayRefresh("manual");
    settle();
    ASSERT_THAT(reports, SizeIs(3));
    EXPECT_EQ(reports[1].available->name, "Office Vision Pro");
    EXPECT_EQ(reports[2], reports[1]);
    EXPECT_EQ(log.lines().back(), "INFO Sidecar snapshot (manual): available=Office Vision Pro "
                                  "[reality=true], connected=none, totalDevices=2");
}

TEST_P(BridgeMonitoringTest, StartingTwiceLeavesOneSetOfSourcesAndStopRemovesThem) {
    bridge->startMonitoring();
    bridge->startMonitoring();
    settle();
    EXPECT_EQ(registrations(), 2u);
    EXPECT_EQ(observers(), 2u);
    EXPECT_THAT(reports, SizeIs(2)) << "each start reports at once";

    bridge->stopMonitoring();
    // A second stop finds nothing left to remove and has to be harmless.
    bridge->stopMonitoring();
    settle();
    EXPECT_EQ(registrations(), 0u);
    EXPECT_EQ(observers(), 0u);

    // Announcements are still on in this test, so adding the headset posts notifications as well.
    // The 10 s that follow cover the settling time and the ticks at 3, 6 and 9 s.
    world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));
    advance(10.0);
    EXPECT_THAT(reports, SizeIs(2)) << "no notification or tick reaches a stopped bridge";

    // Starting again reports at once, even though the last report was already (none, none).
    world.removeDevice(world.knownDevices().front());
    startAndSettle();
    EXPECT_THAT(reports, SizeIs(3));
}

// The relay fetch of a refresh makes the framework post its notification on the bridge queue
// while a stop waits behind that refresh: the observer's hop lands after the stop.
TEST_P(BridgeMonitoringTest, NotificationPostedJustBeforeAStopRefreshesNothingAfterIt) {
    startAndSettle();
    // Added after startup, whose own relay fetch would otherwise have found it. The fetch in the
    // next refresh is then the first to reveal it and to raise a notification.
    const auto key = world.addDevice(SimSidecarDevice::visionPro(testing::visionProID),
                                     SidecarWorld::Visibility::relayOnly);
    bridge->triggerRelayRefresh("systemWake");
    // There is no settle in between, so the stop is queued while the refresh is still waiting or
    // running.
    bridge->stopMonitoring();
    settle();
    // The startup report and the one from systemWake: a refresh asked for before the stop is still
    // carried out.
    ASSERT_THAT(reports, SizeIs(2));
    const auto linesAtStop = log.lines().size();

    world.setAnnouncesChanges(false);
    // Leaves a change waiting to be found. Without it, a refresh that slipped through would see
    // the same lists and might go unnoticed.
    world.updateDevice(key, SimSidecarDevice::make(testing::visionProID, "Apple Vision Pro",
                                                   "RealityDevice14,1", true, true, 9));
    // First the settling time of a late notification, then enough time for several timer ticks.
    advance(0.15);
    advance(10.0);
    EXPECT_THAT(reports, SizeIs(2)) << "nothing refreshes a stopped bridge";
    EXPECT_EQ(log.lines().size(), linesAtStop);
}

TEST_P(BridgeMonitoringTest, FailedDarwinRegistrationIsLoggedAndTheOtherSourcesKeepWorking) {
    auto& notify = sim::SimulatedWorld::current().notifyService();
    notify.setRegistrationFailure(SidecarWorld::deviceGenerationName(),
                                  platform::NotifyService::statusFailed);
    startAndSettle();
    // Lifted once the start is over, so that the failure stays limited to this one registration.
    notify.setRegistrationFailure(SidecarWorld::deviceGenerationName(), std::nullopt);

    // The failed name is logged with its status, 1000000, and the start goes on: the second name
    // is registered and the startup refresh runs as usual.
    EXPECT_THAT(log.lines(),
                ElementsAre(loadedLine,
                            registeredLine(SidecarWorld::deviceGenerationName(), 1000000),
                            registeredLine(SidecarWorld::connectionGenerationName()),
                            "INFO Sidecar snapshot (startup): available=none, connected=none, "
                            "totalDevices=0"));
    // Announced through the sources that did register, which is enough for a refresh after the
    // settling time.
    world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));
    settle();
    advance(0.15);
    EXPECT_THAT(reports, SizeIs(2));

    // Stopping cancels only what was registered.
    bridge->stopMonitoring();
    settle();
    EXPECT_EQ(registrations(), 0u);
}

TEST_P(BridgeMonitoringTest, ReleasedBridgeTearsMonitoringDownAndQueuedReportsFindNoOne) {
    startAndSettle();
    world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));
    bridge->triggerRelayRefresh("late");
    bridge->waitForBridgeQueueForTesting(); // the report now waits on the main queue
    bridge.reset();

    // Checked before the loop runs or the clock moves, so the teardown has to be finished by the
    // time reset returns.
    EXPECT_EQ(registrations(), 0u);
    EXPECT_EQ(observers(), 0u);
    // This pass runs the report that was already queued. The one after the 10 s would run whatever
    // a surviving timer or settling wait had posted.
    dispatch::RunLoop::main().runUntilIdle();
    clock->advance(10.0);
    dispatch::RunLoop::main().runUntilIdle();
    // Only the startup report, since the queued one found no bridge to deliver it.
    EXPECT_THAT(reports, SizeIs(1));
}

HALCYRA_INSTANTIATE_ON_RUNTIMES(BridgeMonitoringTest);

} // namespace
} // namespace halcyra
