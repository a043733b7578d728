// The bridge in real time, with notifications, refreshes, attempts and releases racing one
// another; these earn their keep under the thread sanitizer.

#include "BridgeTestSupport.h"
#include "Dispatch/RunLoop.h"
#include "Halcyra/SidecarNativeBridge.h"
#include "SimulatedMac/SimNotifyService.h"
#include "SimulatedMac/SimulatedPlatform.h"
#include "SimulatedMac/SimulatedWorld.h"
#include "Support/CapturedLog.h"
#include "Support/StandInOnRuntime.h"
#include "Support/TemporaryFolder.h"

#include <atomic>
#include <future>
#include <gmock/gmock.h>
#include <thread>

namespace halcyra {
namespace {

using sim::SidecarWorld;
using sim::SimSidecarDevice;

// The fixture builds a bridge over the simulated platform, laid on top of the runtime the test
// parameter selects. Its members are destroyed in reverse order, so the log and the platform go
// before the folder that holds the defaults file.
class BridgeThreadingTest : public testsupport::StandInOnRuntime {
protected:
    void TearDown() override {
        // The main run loop is shared by the whole process. Tasks left on it could refer to locals
        // of the finished test or run during the next one, so they are dropped before the base
        // class takes its part down.
        dispatch::RunLoop::main().discardAll();
        StandInOnRuntime::TearDown();
    }

    std::shared_ptr<SidecarNativeBridge> makeBridge() {
        return SidecarNativeBridge::create(overlay(platform.platform()), std::nullopt,
                                           log.logger());
    }

    test::TemporaryFolder folder{"halcyra-bridge-threads"};
    sim::SimulatedPlatform platform{{nullptr, folder.path() / "defaults.plist"}};
    testing::CapturedLog log;
};

TEST_P(BridgeThreadingTest, MainThreadCallsAnswerWhileAFrameworkCallBlocks) {
    auto bridge = makeBridge();
    world.addDevice(SimSidecarDevice::visionPro("6F1C9A52-7D3B-4E8A-9C21-0B5D7E4F3A10"));
    // The blocked call gives the loop below something to overlap with; with an instant connect
    // there would be little for the main thread to race against.
    world.setConnectBehaviour(SidecarWorld::BlockCaller{0.3, std::nullopt});
    // Atomic, so the count is sound whichever thread delivers the report.
    std::atomic<int> reports{0};
    bridge->connectVisionPro(std::nullopt, std::nullopt, 0,
                             [&](bool, const auto&) { reports.fetch_add(1); });
    // While the connect thread is inside the framework, the main thread reads and writes every
    // setting; none of them may wait for the call.
    for (int i = 0; i < 1000; ++i) {
        // The settings change at different rhythms: i = 0 clears the keyword and forbids polling,
        // i = 1 sets "vision" and allows it, i = 3 sets "vision" and forbids it.
        bridge->setCustomKeyword(i % 2 ? std::optional<std::string>("vision") : std::nullopt);
        bridge->setPollingAllowed(i % 3 != 0);
        bridge->setVirtualDisplayActive(false);
        (void)bridge->currentSnapshots();
        (void)bridge->isPollingAllowed();
    }
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return reports.load() == 1; }, 30));
    testing::release(bridge);
}

TEST_P(BridgeThreadingTest, RacingNotificationsAttemptsAndReleaseReportEachRequestOnce) {
    auto bridge = makeBridge();
    // Plain integers, unlike the atomic in the test above: this test relies on the callbacks
    // arriving on the main thread, and the thread sanitizer reports a data race if one does not.
    int snapshotReports = 0;
    // Set before monitoring starts, so the handler is in place for the first snapshot.
    bridge->onSnapshotUpdate = [&](const auto&, const auto&) { ++snapshotReports; };
    bridge->startMonitoring();
    world.setConnectBehaviour(SidecarWorld::Succeed{0.01});

    std::atomic<bool> stop{false};
    auto& center = under().defaultCenter();
    std::thread churn([&] {
        // Each round adds the device, announces it, waits 0 to 4 ms (i = 7 waits 2 ms) and takes
        // it away again. Attempts therefore meet the device present, absent or vanishing midway.
        for (int i = 0; !stop.load(); ++i) {
            const auto key = world.addDevice(
                SimSidecarDevice::visionPro("6F1C9A52-7D3B-4E8A-9C21-0B5D7E4F3A10"));
            center.post(SidecarWorld::connectedDevicesChangedNotification);
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 5));
            world.removeDevice(key);
        }
    });

    constexpr int requests = 40;
    // One slot for each request, sized before any callback holds a reference. A single total would
    // let a request reported twice hide one that was never reported.
    std::vector<int> connectReports(requests, 0);
    std::vector<int> disconnectReports;
    for (int i = 0; i < requests; ++i) {
        // Every fourth request (i = 0, 4, 8 and so on) passes 0.2 and the others 0.0, so requests
        // of both kinds follow closely on one another.
        bridge->connectVisionPro(std::nullopt, std::nullopt, i % 4 == 0 ? 0.2 : 0.0,
                                 [&connectReports, i](bool, const auto&) { ++connectReports[i]; });
        // Happens at i = 0, 7, 14, 21, 28 and 35. A cancelled request still owes its report,
        // because the wait below covers every slot.
        if (i % 7 == 0) {
            bridge->cancelPendingConnect();
        }
        if (i % 5 == 0) {
            bridge->triggerRelayRefresh("race");
            // The callback keeps the index, not a reference to the element, since a later
            // push_back may move the elements. The request at i = 10 gets slot 2.
            const auto slot = disconnectReports.size();
            disconnectReports.push_back(0);
            bridge->disconnectVisionPro(
                std::nullopt,
                [&disconnectReports, slot](bool, const auto&) { ++disconnectReports[slot]; });
        }
        // Lets main-thread work run between requests, while the churn thread goes on changing the
        // device list.
        dispatch::RunLoop::main().runFor(0.005);
    }
    // Released while attempts, refreshes and notifications are still in flight.
    bridge.reset();
    // Stopped only after the release, so notifications keep arriving while the bridge goes away.
    // The join has to come before the assertion below: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the process.
    stop.store(true);
    churn.join();

    // Accepts more than one report on purpose. Waiting for exactly one would turn a duplicate into
    // a long timeout; the exact count is checked afterwards.
    const auto allReported = [](const std::vector<int>& counts) {
        return std::all_of(counts.begin(), counts.end(), [](int count) { return count >= 1; });
    };
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil(
        [&] { return allReported(connectReports) && allReported(disconnectReports); }, 60));
    // Gives a late second report time to arrive before the counts are compared with one.
    dispatch::RunLoop::main().runFor(0.5);
    EXPECT_THAT(connectReports, ::testing::Each(1));
    EXPECT_THAT(disconnectReports, ::testing::Each(1));
    EXPECT_GE(snapshotReports, 1);
}

HALCYRA_INSTANTIATE_ON_RUNTIMES(BridgeThreadingTest);

// A framework whose first device-list read blocks until the test lets it go, so the last
// reference to the bridge is dropped by a task on the bridge's own queue.
class BridgeTeardownTest : public ::testing::TestWithParam<testsupport::RuntimeKind> {};

TEST_P(BridgeTeardownTest, LastReferenceDroppedOnTheBridgeQueueIsDestroyedOnTheMainThread) {
    const auto under = testsupport::makeRuntimeUnderTest(GetParam());
    // The framework's classes are the test's own; the stand-in is not there to be loaded.
    test::TemporaryFolder emptyRoot{"halcyra-empty-root"};
    const auto loader = under->dynamicLoaderUnder(emptyRoot.path());
    // The two promises fix the order of events: "entered" tells the test that the first device
    // read has begun, and "release" lets that read return. In between, the test gives up its own
    // reference.
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> first{true};
    HALCYRA_SKIP_IF_FRAMEWORK_CLASSES_EXIST(*under);
    auto managerClass = under->makeClass("SidecarDisplayManager");
    managerClass->addInstanceMethod(
        "devices", [&](const platform::ObjCObjectRef&, const std::vector<platform::ObjCArgument>&) {
            // exchange returns the old value, so only the first call blocks. Later calls must skip
            // this branch also because setting a promise twice throws.
            if (first.exchange(false)) {
                entered.set_value();
                released.wait();
            }
            return platform::ObjCValue{platform::ObjCValue::Array{}};
        });
    // Filled once the class is registered: the real runtime makes no instance before that.
    const auto manager = std::make_shared<platform::ObjCObjectRef>();
    managerClass->addClassMethod(
        "sharedManager",
        [manager](const platform::ObjCObjectRef&, const std::vector<platform::ObjCArgument>&) {
            // The shared pointer is dereferenced at call time, so the method sees the instance
            // stored after registration.
            return platform::ObjCValue{platform::ObjCValue::Object{*manager}};
        });
    auto deviceClass = under->makeClass("SidecarDevice");
    ASSERT_TRUE(managerClass->registerClass());
    ASSERT_TRUE(deviceClass->registerClass());
    *manager = managerClass->makeInstance();

    test::TemporaryFolder folder{"halcyra-bridge-teardown"};
    sim::SimulatedPlatform platform{{nullptr, folder.path() / "defaults.plist"}};
    testing::CapturedLog log;
    auto bridge = SidecarNativeBridge::create(
        testsupport::overlayRuntime(*under, platform.platform(), *loader), std::nullopt,
        log.logger());
    ASSERT_TRUE(bridge->isFrameworkAvailable());
    // Shows when the last reference is gone without keeping the bridge alive.
    const std::weak_ptr<SidecarNativeBridge> weak = bridge;
    bridge->startMonitoring();
    // The read must be under way before the test lets go of the bridge, or the test's own
    // reference could be the last one. The time limit turns a read that never starts into a
    // failure instead of a hang.
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    auto& notify = sim::SimulatedWorld::current().notifyService();
    // The notification registrations make the teardown visible from outside: the sum is 2 while
    // the bridge is monitoring and 0 once it has been torn down.
    const auto registrations = [&notify] {
        return notify.registrationCount(SidecarWorld::deviceGenerationName()) +
               notify.registrationCount(SidecarWorld::connectionGenerationName());
    };
    bridge.reset(); // the startup refresh still holds it
    EXPECT_EQ(registrations(), 2u);
    release.set_value();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Yields without running the main loop. A teardown posted there cannot run yet, which is what
    // gives the count of 2 below its meaning.
    while (!weak.expired() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(weak.expired());
    EXPECT_EQ(registrations(), 2u) << "torn down on the main thread, not on the bridge queue";
    // The reference is gone a moment before its deleter posts the teardown, so wait for the post.
    EXPECT_TRUE(dispatch::RunLoop::main().runUntil([&] { return registrations() == 0; }, 30));
}

HALCYRA_INSTANTIATE_ON_RUNTIMES(BridgeTeardownTest);

} // namespace
} // namespace halcyra
