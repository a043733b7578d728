/*
 * Runs the bridge's connect and disconnect requests against a simulated Sidecar framework and
 * compares the answers, the framework calls and the log lines with exact expectations. A test
 * first sets up the simulated world, then starts a request and moves the manual clock until the
 * completion has arrived, so waits of many seconds cost little real time. World, log, clock and
 * snapshot reports belong to the fixture and last for a whole test, which is why loops over cases
 * clear or offset them. Follow-up work such as the refresh after a connect can finish later than
 * the answer, so tests settle before they look at it. A second fixture builds the bridge with no
 * framework to load and checks that requests are still answered.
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
using testing::Outcome;
using ::testing::SizeIs;

// Compared as text with the selectors the world records. A misspelt one would match no call, and
// checks that expect zero calls would then pass without proving anything.
constexpr const char* connectSelector = "connectToDevice:completion:";
constexpr const char* disconnectSelector = "disconnectFromDevice:completion:";
constexpr const char* relaySelector = "allDevicesByForcingFetchFromRelay:";

// Fits only the headset made with the first identifier and the default name. A test that connects
// another device has to spell out its own line.
const std::string invokingLine =
    "INFO Invoking SidecarDisplayManager.connectToDevice for Apple Vision Pro (id=" +
    std::string(testing::visionProID) + ", isReality=true, model=RealityDevice14,1)";

class BridgeConnectTest : public BridgeTest {
protected:
    // The log after the construction line.
    std::vector<std::string> attemptLines() {
        auto lines = log.lines();
        EXPECT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), loadedLine);
        return {lines.begin() + 1, lines.end()};
    }

    // The log without the post-connect refresh's lines, which have a test of their own.
    std::vector<std::string> outcomeLines() {
        auto lines = log.lines();
        // The refresh follows a successful connect but not a cancelled one, and may log after the
        // answer is in. Dropping its line wherever it stands leaves a list that doesn't depend on
        // that timing. The construction line stays in, unlike in attemptLines.
        std::erase_if(lines, [](const std::string& line) {
            return line.starts_with("INFO Sidecar snapshot (postConnect)");
        });
        return lines;
    }

    // Keeps the order of the calls and repeats a device that was asked for twice, so comparing
    // with a single key also proves that there was just one call.
    std::vector<SidecarWorld::DeviceKey> connectTargets() const {
        std::vector<SidecarWorld::DeviceKey> targets;
        for (const auto& call : world.calls()) {
            if (call.selector == connectSelector) {
                // A call recorded without a device is kept as 0 rather than skipped, so it still
                // makes a comparison with the expected key fail.
                targets.push_back(call.device.value_or(0));
            }
        }
        return targets;
    }
};

// What one attempt reports and logs for each way the framework's connect call ends.
TEST_P(BridgeConnectTest, FrameworkOutcomesAreReportedOnceAndLoggedExactly) {
    const struct {
        const char* name;
        SidecarWorld::Behaviour behaviour;
        Outcome expected;
        std::string lastLine;
    } cases[] = {
        {"succeeds",
         SidecarWorld::Succeed{0.5},
         {true, std::nullopt},
         "INFO SidecarDisplayManager.connectToDevice succeeded for Apple Vision Pro"},
        {"fails",
         SidecarWorld::Fail{"Pairing refused", 1.0},
         {false, "Pairing refused"},
         "WARN SidecarDisplayManager.connectToDevice failed: Pairing refused"},
        {"never reports",
         SidecarWorld::NeverComplete{},
         {false, "Connection timed out"},
         "WARN SidecarDisplayManager.connectToDevice failed: Connection timed out"},
        {"reports twice",
         SidecarWorld::CompleteTwice{std::nullopt},
         {true, std::nullopt},
         "INFO SidecarDisplayManager.connectToDevice succeeded for Apple Vision Pro"},
        {"reports inside the call",
         SidecarWorld::CompleteSynchronously{"Busy"},
         {false, "Busy"},
         "WARN SidecarDisplayManager.connectToDevice failed: Busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The world starts afresh for each case, so the call count below is that of one attempt.
        // The bridge and its log carry on from case to case.
        world.reset();
        world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));
        world.setConnectBehaviour(c.behaviour);
        // Marks where this case's lines begin. It must be taken from the same filtered list as the
        // slice below: an offset into the full log would be too large once an earlier success had
        // logged its refresh.
        const auto before = outcomeLines().size();

        const auto started = clock->now();
        EXPECT_EQ(connectAndWait(std::nullopt, std::nullopt, 0), c.expected);
        // Measured on the manual clock, not in real time. The case that never reports uses up the
        // whole 15 s, and the bound leaves 0.1 s on top of that.
        EXPECT_LE(clock->now() - started, std::chrono::milliseconds(15100))
            << "the framework call is limited to 15 s";
        EXPECT_EQ(callCount(connectSelector), 1u);
        // Lets late work run before the log is read. A second report from the framework that was
        // wrongly passed on would show up here as an extra line.
        settle();
        const auto lines = outcomeLines();
        EXPECT_THAT(std::vector(lines.begin() + before, lines.end()),
                    ElementsAre(invokingLine, c.lastLine));
    }
}

TEST_P(BridgeConnectTest, SuccessRefreshesTheConnectedSnapshotAndReportsItsChange) {
    const auto key = world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));
    bridge->startMonitoring();
    settle();
    // Polling and change announcements could both notice the new connection by themselves. With
    // the two switched off, a second report can only come from the refresh after the connect.
    bridge->setPollingAllowed(false);
    world.setAnnouncesChanges(false); // only the post-connect refresh can see the connection

    EXPECT_EQ(connectAndWait(std::nullopt, std::nullopt, 0), (Outcome{true, std::nullopt}));
    settle();
    EXPECT_TRUE(world.isConnected(key));
    // The first report dates from the start of monitoring, the second from the refresh. The
    // assertion stops the test here if one is missing, before the last report is read.
    ASSERT_THAT(reports, SizeIs(2));
    EXPECT_EQ(reports.back().connected->id, testing::visionProID);
    EXPECT_EQ(log.lines().back(), "INFO Sidecar snapshot (postConnect): available=Apple Vision "
                                  "Pro [reality=true], connected=Apple Vision Pro, totalDevices=1");
}

TEST_P(BridgeConnectTest, AlreadyConnectedAnswersWithoutAskingTheFramework) {
    world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));
    const auto connected =
        world.addDevice(SimSidecarDevice::visionPro(testing::secondVisionProID, "Lab Vision Pro"));
    // The connected headset is the one added second, so the bridge has to look at the connection
    // state and not just at the first headset in the list.
    world.setConnected(connected, true);
    world.clearCalls();

    EXPECT_EQ(connectAndWait(std::nullopt, std::nullopt, 10), (Outcome{true, std::nullopt}));
    EXPECT_EQ(bridge->currentSnapshots().connected->name, "Lab Vision Pro");

    // Now no device counts as connected, and the active virtual display alone has to be enough for
    // the same answer.
    world.setConnected(connected, false);
    bridge->setVirtualDisplayActive(true); // the owner sees the headset's display
    EXPECT_EQ(connectAndWait(std::nullopt, std::nullopt, 10), (Outcome{true, std::nullopt}));

    EXPECT_EQ(callCount(connectSelector), 0u);
    const std::string line = "INFO connectVisionPro aborted safely: Vision Pro already connected";
    // Both attempts leave this one line and nothing else, so neither a search result nor a refresh
    // was logged.
    EXPECT_THAT(attemptLines(), ElementsAre(line, line));
}

TEST_P(BridgeConnectTest, NothingFoundEndsWithTheMessageOfItsWindow) {
    // An iPad is in reach throughout, so the search does get a device back and has to reject it
    // because it is no headset.
    world.addDevice(SimSidecarDevice::iPad(testing::iPadID));
    const struct {
        double window;
        std::string message;
        std::size_t relayFetches;
    } cases[] = {
        {0, "No Vision Pro found", 1},
        {-3, "No Vision Pro found", 1},
        // Searches every 0.5 s, asking the relay at 0, 1.5, 3.0, ... 9.0 s.
        {10, "No Vision Pro found in time", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        world.clearCalls();
        const auto started = clock->now();
        EXPECT_EQ(connectAndWait(std::nullopt, std::nullopt, c.window),
                  (Outcome{false, c.message}));
        EXPECT_EQ(callCount(relaySelector), c.relayFetches);
        EXPECT_EQ(callCount(connectSelector), 0u);
        const double waited = std::chrono::duration<double>(clock->now() - started).count();
        // A negative window counts as 0: with -3 there is one search and no waiting, just as with
        // 0. The tolerance allows for a clock that moves in steps and can pass the end of the
        // window slightly.
        EXPECT_NEAR(waited, std::max(c.window, 0.0), 0.11);
        EXPECT_EQ(log.lines().back(),
                  "INFO connectVisionPro finished without target: " + c.message);
    }
}

TEST_P(BridgeConnectTest, HeadsetAppearingInsideTheWindowIsConnectedOnceWithinHalfASecond) {
    const auto key = world.addDeviceAfter(4.0, SimSidecarDevice::visionPro(testing::visionProID));
    std::vector<Outcome> outcomes;
    std::optional<double> connectAskedAt;
    const auto started = clock->now();
    // The clock moves only between looks, so a look sees the time the call was made at.
    const auto look = [&] {
        // Only the first sighting is kept. Later looks must not overwrite it with a time at which
        // the call had long been made.
        if (!connectAskedAt && !connectTargets().empty()) {
            connectAskedAt = std::chrono::duration<double>(clock->now() - started).count();
        }
    };
    bridge->connectVisionPro(std::nullopt, std::nullopt, 10.0, recordInto(outcomes));
    drive(
        [&] {
            look();
            return !outcomes.empty();
        },
        60, 0.1, [&](double) { look(); });

    EXPECT_THAT(outcomes, ElementsAre(Outcome{true, std::nullopt}));
    EXPECT_THAT(connectTargets(), ElementsAre(key));
    ASSERT_TRUE(connectAskedAt);
    EXPECT_GE(*connectAskedAt, 4.0);
    // Searches are 0.5 s apart, so a headset that appears at 4.0 s is asked for by 4.5 s at the
    // latest. The extra 1e-6 absorbs rounding in the sum of many 0.1 s steps.
    EXPECT_LE(*connectAskedAt, 4.0 + 0.5 + 1e-6) << "within one pause of its appearance";
}

TEST_P(BridgeConnectTest, HeadsetOnlyTheRelayKnowsIsFoundByTheFirstSearch) {
    // A window of 0 allows a single search, so that one search must already include the relay;
    // there is no later one to make up for it.
    const auto key = world.addDevice(SimSidecarDevice::visionPro(testing::visionProID),
                                     SidecarWorld::Visibility::relayOnly);
    EXPECT_EQ(connectAndWait(std::nullopt, std::nullopt, 0), (Outcome{true, std::nullopt}));
    EXPECT_THAT(connectTargets(), ElementsAre(key));
}

TEST_P(BridgeConnectTest, PreferredIdentifierPicksItsDeviceAndFallsBackToTheSelection) {
    const auto first = world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));
    const auto second = world.addDevice(
        SimSidecarDevice::visionPro(testing::secondVisionProID, "Office Vision Pro"));
    // An identifier that matches wins outright. An unknown or empty one is no error: the choice
    // then falls to the keyword, and without a keyword to the first headset. The keyword ignores
    // case, so "office" finds "Office Vision Pro".
    const struct {
        std::optional<std::string> preferred;
        std::optional<std::string> keyword;
        SidecarWorld::DeviceKey expected;
    } cases[] = {
        {testing::secondVisionProID, std::nullopt, second},
        {"00000000-0000-4000-8000-000000000000", std::nullopt, first},
        {"", std::nullopt, first},
        {std::nullopt, "office", second},
        {"", "office", second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preferred.value_or("none") + " / " + c.keyword.value_or("none"));
        world.clearCalls();
        EXPECT_EQ(connectAndWait(c.preferred, c.keyword, 0), (Outcome{true, std::nullopt}));
        EXPECT_THAT(connectTargets(), ElementsAre(c.expected));
        // Without this the next case would find a headset already connected and succeed without
        // calling the framework, leaving its list of targets empty.
        world.setConnected(c.expected, false);
    }
}

TEST_P(BridgeConnectTest, DeviceWithoutIdentifierIsMatchedBackByItsWholeRecord) {
    auto nameless = SimSidecarDevice::visionPro(testing::visionProID, "Studio Vision Pro");
    nameless.identifier = platform::ObjCValue::Nil{};
    // Copied after the identifier was cleared, so the two share the name and the lack of an
    // identifier. Only status, reality flag and model tell them apart.
    auto twin = nameless;
    twin.status = platform::ObjCValue::Number::ofUnsignedLongLong(3);
    twin.isRealityDevice = platform::ObjCValue::Number::ofBool(false);
    twin.model = platform::ObjCValue::Text{"Mac14,2"};
    // Added first on purpose: a match by name alone would stop at this entry and hand the wrong
    // object to the framework.
    world.addDevice(twin); // no identifier either, and a different record
    const auto key = world.addDevice(nameless);

    EXPECT_EQ(connectAndWait(std::nullopt, std::nullopt, 0), (Outcome{true, std::nullopt}));
    EXPECT_THAT(connectTargets(), ElementsAre(key));
}

// Two entries share one identifier: the flagged one is chosen, but the id leads back to the first
// entry, and the log must describe the device object that is really handed to the framework.
TEST_P(BridgeConnectTest, SharedIdentifierLogsTheEntryWhoseObjectIsConnected) {
    const auto stale = world.addDevice(SimSidecarDevice::make(
        testing::visionProID, "Stale Vision Pro", "RealityDevice14,1", false));
    world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));

    EXPECT_EQ(connectAndWait(std::nullopt, std::nullopt, 0), (Outcome{true, std::nullopt}));
    EXPECT_THAT(connectTargets(), ElementsAre(stale));
    // The refresh after the connect may or may not have logged by now, which makes no difference
    // because outcomeLines leaves it out.
    EXPECT_THAT(outcomeLines(),
                ElementsAre(loadedLine,
                            "INFO Invoking SidecarDisplayManager.connectToDevice for Stale Vision "
                            "Pro (id=" +
                                std::string(testing::visionProID) +
                                ", isReality=false, model=RealityDevice14,1)",
                            "INFO SidecarDisplayManager.connectToDevice succeeded for Stale "
                            "Vision Pro"));
}

TEST_P(BridgeConnectTest, NewerRequestSupersedesAWaitingAttempt) {
    std::vector<Outcome> first;
    std::vector<Outcome> second;
    bridge->connectVisionPro(std::nullopt, std::nullopt, 10.0, recordInto(first));
    // The headset may be added only once the first attempt has searched in vain and sleeps. Any
    // earlier and that attempt could find and connect it itself.
    ASSERT_TRUE(time->waitForSleepers(1, 30)) << "the first attempt pauses";
    world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));
    bridge->connectVisionPro(std::nullopt, std::nullopt, 0, [&](bool success, const auto& message) {
        EXPECT_THAT(first, SizeIs(1)) << "the stale attempt reports first";
        second.push_back({success, message});
    });
    // One short sleep later the stale attempt has noticed, without any further time passing.
    clock->advance(SidecarNativeBridge::longestSleepSeconds);
    // Runs the main loop without moving the clock, so the cancelled answer can't owe anything to
    // further time passing.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return !first.empty(); }, 30));
    EXPECT_THAT(first, ElementsAre(Outcome{false, "Connection cancelled"}));

    drive([&] { return !second.empty(); });
    EXPECT_THAT(second, ElementsAre(Outcome{true, std::nullopt}));
    // The headset was already there when the stale attempt woke up. A count of one shows that it
    // gave up instead of connecting as well.
    EXPECT_EQ(callCount(connectSelector), 1u);
}

TEST_P(BridgeConnectTest, CancelDuringTheFrameworkCallReportsCancelledWithoutRefreshing) {
    const auto key = world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));
    bridge->startMonitoring();
    settle();
    bridge->setPollingAllowed(false);
    world.setAnnouncesChanges(false);
    // Holds the calling thread inside the connect call for 5 s and then succeeds, which gives the
    // test a stretch of time to cancel in.
    world.setConnectBehaviour(SidecarWorld::BlockCaller{5.0, std::nullopt});

    std::vector<Outcome> outcomes;
    bridge->connectVisionPro(std::nullopt, std::nullopt, 0, recordInto(outcomes));
    ASSERT_TRUE(time->waitForSleepers(1, 30)) << "inside the framework call";
    // The call is already under way and can't be withdrawn. The device does get connected, and
    // cancelling changes only what is reported and what follows.
    bridge->cancelPendingConnect();
    drive([&] { return !outcomes.empty(); });
    settle();

    EXPECT_THAT(outcomes, ElementsAre(Outcome{false, "Connection cancelled"}));
    EXPECT_TRUE(world.isConnected(key)) << "the framework did connect";
    // The one report is from the start of monitoring. The last log line below is still the one
    // from before the call, so the late success wasn't logged either.
    EXPECT_THAT(reports, SizeIs(1)) << "no post-connect refresh";
    EXPECT_EQ(log.lines().back(), invokingLine);
}

TEST_P(BridgeConnectTest, ReleasingTheBridgeDuringAFrameworkCallReturnsAtOnce) {
    world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));
    world.setConnectBehaviour(SidecarWorld::NeverComplete{});
    std::vector<Outcome> outcomes;
    bridge->connectVisionPro(std::nullopt, std::nullopt, 0, recordInto(outcomes));
    ASSERT_TRUE(time->waitForSleepers(1, 30));

    bridge.reset(); // the clock stands still: this must not wait for the 15-second limit
    // Moves past the whole limit, so that the call left behind comes to its end. Its completion
    // still runs although the bridge is gone, and says cancelled rather than timed out.
    clock->advance(15.0);
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return !outcomes.empty(); }, 30));
    EXPECT_THAT(outcomes, ElementsAre(Outcome{false, "Connection cancelled"}));
}

TEST_P(BridgeConnectTest, DisconnectOutcomes) {
    const auto key = world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));
    EXPECT_EQ(disconnectAndWait(), (Outcome{false, "No Vision Pro is connected"}));

    world.setConnected(key, true);
    // The steps build on each other: a timeout and a refusal both leave the headset connected, so
    // the next request has something to disconnect without setting it up again.
    world.setDisconnectBehaviour(SidecarWorld::NeverComplete{});
    EXPECT_EQ(disconnectAndWait(), (Outcome{false, "Disconnect timed out"}));

    world.setDisconnectBehaviour(SidecarWorld::Fail{"Display busy"});
    EXPECT_EQ(disconnectAndWait(), (Outcome{false, "Display busy"}));

    world.setDisconnectBehaviour(SidecarWorld::Succeed{});
    EXPECT_EQ(disconnectAndWait("office"), (Outcome{false, "No Vision Pro is connected"}))
        << "the keyword narrows the choice";
    EXPECT_EQ(disconnectAndWait(), (Outcome{true, std::nullopt}));
    // The answer arrives before the refresh has updated the snapshot, so reading it without
    // settling could still show the old connection.
    settle(); // the post-disconnect refresh
    EXPECT_FALSE(world.isConnected(key));
    EXPECT_EQ(bridge->currentSnapshots().connected, std::nullopt);

    const std::string none = "WARN disconnectVisionPro: no connected Vision Pro device found";
    // Only the successful request is followed by a snapshot line; the failed ones leave the state
    // alone and refresh nothing.
    EXPECT_THAT(attemptLines(),
                ElementsAre(none,
                            "INFO disconnectVisionPro finished: ok=false, error=Disconnect "
                            "timed out",
                            "INFO disconnectVisionPro finished: ok=false, error=Display busy", none,
                            "INFO disconnectVisionPro finished: ok=true, error=none",
                            "INFO Sidecar snapshot (postDisconnect): available=Apple Vision Pro "
                            "[reality=true], connected=none, totalDevices=1"));
    // Five requests, three calls: the two that found no matching connected headset ended before
    // reaching the framework.
    EXPECT_EQ(callCount(disconnectSelector), 3u);
}

// Without the framework file nothing is registered, yet every operation still answers.
class BridgeWithoutFrameworkTest : public ::testing::TestWithParam<testsupport::RuntimeKind> {
protected:
    void SetUp() override {
        under = testsupport::makeRuntimeUnderTest(GetParam());
        // The absence of the framework can't be tested in a process where its classes are
        // registered already, whatever folder the loader searches.
        HALCYRA_SKIP_IF_FRAMEWORK_CLASSES_EXIST(*under);
        loader = under->dynamicLoaderUnder(emptyRoot.path());
        bridge = SidecarNativeBridge::create(
            testsupport::overlayRuntime(*under, platform.platform(), *loader), std::nullopt,
            log.logger());
        bridge->onSnapshotUpdate = [this](const auto&, const auto&) { ++reports; };
    }
    void TearDown() override {
        // GoogleTest calls TearDown after a skipped SetUp too; the pointer is then still null and
        // resetting it does nothing. Otherwise the bridge goes first, because its callback points
        // into this fixture.
        bridge.reset();
        // The main run loop is shared by the whole process, so tasks left in it would otherwise
        // run during a later test, when this fixture is gone.
        dispatch::RunLoop::main().discardAll();
    }

    // Must stay ahead of the platform, whose initialiser reads its path. Members are destroyed in
    // reverse order, so the folder also outlasts the loader and the logger.
    test::TemporaryFolder emptyRoot{"halcyra-empty-root"};
    sim::SimulatedPlatform platform{{nullptr, emptyRoot.path() / "defaults.plist"}};
    std::unique_ptr<testsupport::RuntimeUnderTest> under;
    std::unique_ptr<platform::DynamicLoader> loader;
    testing::CapturedLog log;
    std::shared_ptr<SidecarNativeBridge> bridge;
    int reports = 0;
};

TEST_P(BridgeWithoutFrameworkTest, EveryOperationAnswersAndNothingIsRegistered) {
    EXPECT_FALSE(bridge->isFrameworkAvailable());
    // Refused with an error line and without a report, which is why a single report, that of the
    // explicit refresh, is expected at the end.
    bridge->startMonitoring();
    bridge->triggerRelayRefresh("manual");
    std::vector<Outcome> outcomes;
    const auto record = [&outcomes](bool success, const std::optional<std::string>& message) {
        outcomes.push_back({success, message});
    };
    bridge->connectVisionPro("id", "keyword", 10.0, record);
    bridge->disconnectVisionPro(std::nullopt, record);
    std::optional<std::filesystem::path> dumped;
    bridge->dumpDiagnostics("armed", "none", [&](const auto& url) { dumped = url; });
    ASSERT_TRUE(
        dispatch::RunLoop::main().runUntil([&] { return outcomes.size() == 2 && dumped; }, 30));

    // The answers to connect and disconnect may come in either order, so they are compared as a
    // set.
    EXPECT_THAT(outcomes,
                ::testing::UnorderedElementsAre(Outcome{false, "Sidecar is unavailable"},
                                                Outcome{false, "Sidecar is unavailable"}));
    EXPECT_EQ(*dumped, log.logger().logFileURL());
    EXPECT_EQ(bridge->currentSnapshots(), SidecarNativeBridge::Snapshots{});
    EXPECT_EQ(sim::SimulatedWorld::current().notifyService().registrationCount(
                  SidecarWorld::deviceGenerationName()),
              0u);
    const auto lines = log.lines();
    EXPECT_EQ(lines.front(),
              "INFO SidecarCore loaded=false, managerAvailable=false, deviceClassAvailable=false");
    // Only the construction line has a fixed place. The others are looked up anywhere in the log,
    // since the dump and the requests write between one another.
    const auto has = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("ERROR Cannot start SidecarNativeBridge monitoring: SidecarCore unavailable"));
    EXPECT_TRUE(has("ERROR connectVisionPro failed: SidecarCore unavailable"));
    EXPECT_TRUE(has("INFO FrameworkAvailable=false"));
    EXPECT_TRUE(has("INFO SidecarDevice.allDevicesByForcingFetchFromRelay(true): count=0"));
    // The explicit refresh still runs and reports the empty pair.
    EXPECT_EQ(reports, 1);
}

// A TEST_P suite runs nothing until it is instantiated, so a new parameterised fixture needs a
// line of its own here.
HALCYRA_INSTANTIATE_ON_RUNTIMES(BridgeConnectTest);
HALCYRA_INSTANTIATE_ON_RUNTIMES(BridgeWithoutFrameworkTest);

} // namespace
} // namespace halcyra
