/*
 * Tests the simulated Sidecar framework from both ends: selectors go to its manager and device
 * class as an agent would send them, while the world behind them is changed directly, and the two
 * views must agree. A typical test adds a device, fetches its object through a selector, sends a
 * connect or disconnect with a completion block, then compares the reports with the world's state.
 * Reports gathers completions under a lock, because they can arrive after the call has returned.
 * Behaviours are set before the call they govern. Later tests cover loading the framework and the
 * virtual display that connections bring.
 */
#include "SimulatedMac/SimClass.h"
#include "SimulatedMac/SimNotificationCenter.h"
#include "SimulatedMac/SimNotifyService.h"
#include "SimulatedMac/SimObject.h"
#include "SimulatedMac/SimScreens.h"
#include "SimulatedMac/SimulatedWorld.h"
#include "Support/StandInFramework.h"
#include "Support/TemporaryFolder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace halcyra::sim {
namespace {

using platform::ObjCObjectRef;
using platform::ObjCValue;
using testsupport::objectOf;
using testsupport::send;
using testsupport::sendClass;
using Key = SidecarWorld::DeviceKey;

// These strings do not tell devices apart: two devices in range may carry the same identifier and
// still get different keys and different objects.
constexpr const char* uuidA = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* uuidB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Keeps the array's order, which the tests rely on when they index the result. A value that is not
// an array fails the test but yields an empty list, since a fatal assertion cannot be used in a
// function that returns a value.
std::vector<ObjCObjectRef> objects(const ObjCValue& value) {
    std::vector<ObjCObjectRef> result;
    const auto* array = value.as<ObjCValue::Array>();
    EXPECT_NE(array, nullptr);
    if (array != nullptr) {
        for (const auto& element : array->elements) {
            result.push_back(objectOf(element));
        }
    }
    return result;
}

// The reports a completion block received, waited for without a time assertion.
class Reports {
public:
    // The block captures this object by pointer, so the Reports must outlive any call of it.
    // Several blocks may be taken from one Reports; they all append to the same list in the order
    // the completions run. An error is kept as its description, and anything else, such as nil, as
    // nullopt, meaning success.
    platform::ObjCBlock block() {
        return [this](const ObjCValue& error) {
            std::lock_guard lock(mutex_);
            const auto* failure = error.as<ObjCValue::Error>();
            received_.push_back(failure ? std::optional(failure->localizedDescription)
                                        : std::nullopt);
            // Notifying under the lock keeps a waiter from returning, and its test from destroying
            // this object, before the notification has been made.
            changed_.notify_all();
        };
    }
    // The count is the total since this object was created, not the number still to come, so
    // successive waits ask for 1, 2, 3. The result is everything received so far: a timeout gives
    // a shorter list and a surplus report a longer one, and either fails the caller's comparison.
    std::vector<std::optional<std::string>> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Only a guard against hanging forever; the test never depends on how long it took.
        changed_.wait_for(lock, std::chrono::seconds(20),
                          [&] { return received_.size() >= count; });
        return received_;
    }
    // Does not wait, so it can show that a report had already arrived, or had not, at this very
    // moment.
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return received_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<std::string>> received_;
};

class SidecarStandIn : public testsupport::StandInFramework {
protected:
    // Asks the framework afresh each time and returns strong references. A test that checks
    // whether an object is let go must drop these first, and a test that checks the call log must
    // count each use as a call.
    std::vector<ObjCObjectRef> list(const char* selector) {
        return objects(send(manager, selector));
    }
};

TEST_F(SidecarStandIn, RelayFetchRevealsDevicesInRangeAndObjectsKeepTheirIdentity) {
    const Key known = world.addDevice(SimSidecarDevice::iPad(uuidA));
    // A relay-only device is in the world at once, but the framework does not list it until a
    // fetch from the relay has found it.
    const Key relayOnly =
        world.addDevice(SimSidecarDevice::visionPro(uuidB), SidecarWorld::Visibility::relayOnly);

    const auto before = list("devices");
    ASSERT_EQ(before.size(), 1u);
    EXPECT_TRUE(list("connectedDevices").empty());
    EXPECT_TRUE(list("recentDevices").empty());

    // The fetch does two things: it returns both devices, and it makes the relay-only one known,
    // so the plain list below grows from one to two.
    const auto fetched =
        objects(sendClass(deviceClass, "allDevicesByForcingFetchFromRelay:", {true}));
    ASSERT_EQ(fetched.size(), 2u);
    const auto after = list("devices");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[0]) << "the same device object every time";
    EXPECT_EQ(after[1], fetched[1]);
    EXPECT_EQ(world.knownDevices(), (std::vector<Key>{known, relayOnly}));

    EXPECT_EQ(runtime.valueForKey(after[1], "name").as<ObjCValue::Text>()->value,
              "Apple Vision Pro");
    EXPECT_TRUE(
        runtime.valueForKey(after[1], "isRealityDevice").as<ObjCValue::Number>()->boolValue());
    // The update replaces the whole record under the same key. The object in after[1] was fetched
    // earlier and is not fetched again, so the new name can only come from a read at the time of
    // the call.
    auto renamed = SimSidecarDevice::visionPro(uuidB, "Renamed");
    world.updateDevice(relayOnly, renamed);
    EXPECT_EQ(runtime.valueForKey(after[1], "name").as<ObjCValue::Text>()->value, "Renamed")
        << "properties read the world live";
}

TEST_F(SidecarStandIn, DevicesCarryOddValuesUnchanged) {
    // The name is left unset, the identifier is a number where other devices carry text, and the
    // status has a fraction; none of them may be converted on the way through.
    SimSidecarDevice odd;
    odd.identifier = ObjCValue::Number::ofLongLong(42);
    odd.status = ObjCValue::Number::ofDouble(3.7);
    odd.model = ObjCValue::Null{};
    world.addDevice(odd);
    const auto device = list("devices").at(0);
    EXPECT_EQ(runtime.valueForKey(device, "identifier").as<ObjCValue::Number>()->longLongValue(),
              42);
    EXPECT_EQ(runtime.valueForKey(device, "status").as<ObjCValue::Number>()->doubleValue(), 3.7);
    // Null is a value that is present, while Nil is the lack of one, and the two must stay
    // distinct. The selector check that follows shows that a device answers to a property even
    // when its value is nil.
    EXPECT_TRUE(runtime.valueForKey(device, "model").is<ObjCValue::Null>());
    EXPECT_TRUE(runtime.valueForKey(device, "name").is<ObjCValue::Nil>());
    EXPECT_TRUE(runtime.respondsToSelector(device, "name"));
}

TEST_F(SidecarStandIn, ChangesPostNotificationsAndBumpTheDarwinGenerations) {
    auto& center = SimulatedWorld::current().defaultCenter();
    auto& notify = SimulatedWorld::current().notifyService();
    const std::string uid = std::to_string(::getuid());
    ASSERT_EQ(SidecarWorld::deviceGenerationName(),
              "user.uid." + uid + ".com.apple.sidecar-relay.device-generation");
    ASSERT_EQ(SidecarWorld::connectionGenerationName(),
              "user.uid." + uid + ".com.apple.sidecar-display-agent.connection-generation");
    // Four running totals in a fixed order: device notifications, connection notifications, device
    // generation, connection generation. They also include what happened earlier, so the test
    // compares differences and takes a new start before each step.
    auto counts = [&] {
        const auto names = center.postedNames();
        return std::array<std::uint64_t, 4>{
            static_cast<std::uint64_t>(
                std::count(names.begin(), names.end(), "SidecarDevicesChangedNotification")),
            static_cast<std::uint64_t>(
                std::count(names.begin(), names.end(),
                           "SidecarDisplayManagerConnectedDevicesChangedNotification")),
            notify.state(SidecarWorld::deviceGenerationName()),
            notify.state(SidecarWorld::connectionGenerationName())};
    };
    using Counts = std::array<std::uint64_t, 4>;
    // Subtracts slot by slot in unsigned arithmetic, so the later counts must come first. For
    // example {3, 1, 3, 1} less {2, 1, 2, 1} gives {1, 0, 1, 0}: one device change and no
    // connection change.
    auto delta = [](Counts later, Counts earlier) {
        Counts d{};
        for (std::size_t i = 0; i < d.size(); ++i) {
            d[i] = later[i] - earlier[i];
        }
        return d;
    };

    auto start = counts();
    const Key hidden =
        world.addDevice(SimSidecarDevice::visionPro(uuidA), SidecarWorld::Visibility::relayOnly);
    EXPECT_EQ(delta(counts(), start), (Counts{0, 0, 0, 0})) << "the framework cannot know it yet";

    // Discovery is the moment of change for the framework, not the earlier addition to the world.
    // The same fetch repeated finds no new device and so must stay silent.
    start = counts();
    sendClass(deviceClass, "allDevicesByForcingFetchFromRelay:", {true});
    EXPECT_EQ(delta(counts(), start), (Counts{1, 0, 1, 0}));
    start = counts();
    sendClass(deviceClass, "allDevicesByForcingFetchFromRelay:", {true});
    EXPECT_EQ(delta(counts(), start), (Counts{0, 0, 0, 0})) << "nothing new";

    start = counts();
    // Connecting through the world, without any call to the manager, is announced too, and touches
    // only the two connection counters.
    world.setConnected(hidden, true);
    EXPECT_EQ(delta(counts(), start), (Counts{0, 1, 0, 1}));

    // The device is still connected when it goes, so both the device list and the connection list
    // change, and each of the four counters moves by exactly one.
    start = counts();
    world.removeDevice(hidden);
    EXPECT_EQ(delta(counts(), start), (Counts{1, 1, 1, 1}));
}

// One connect behaviour with the reports it must give, in order and with nullopt for success, and
// whether the device counts as connected once they have all come.
struct BehaviourCase {
    const char* label;
    SidecarWorld::Behaviour behaviour;
    std::vector<std::optional<std::string>> reports;
    bool connectedAfter;
};

TEST_F(SidecarStandIn, ConnectReportsAsItsBehaviourSays) {
    // When a completion is called twice, the first report alone decides the connection: success
    // then an error leaves the device connected, while an error then success leaves it
    // unconnected.
    const std::vector<BehaviourCase> cases = {
        {"succeed", SidecarWorld::Succeed{}, {std::nullopt}, true},
        {"succeed later", SidecarWorld::Succeed{0.02}, {std::nullopt}, true},
        {"fail", SidecarWorld::Fail{"Headset busy"}, {"Headset busy"}, false},
        {"twice, success first",
         SidecarWorld::CompleteTwice{},
         {std::nullopt, "Reported a second time"},
         true},
        {"twice, failure first",
         SidecarWorld::CompleteTwice{"First", std::nullopt},
         {"First", std::nullopt},
         false},
        {"synchronous", SidecarWorld::CompleteSynchronously{}, {std::nullopt}, true},
        {"synchronous failure", SidecarWorld::CompleteSynchronously{"Denied"}, {"Denied"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the previous case's device, so that the first listed device is the one added here
        // and the connected list holds one entry at most.
        world.reset();
        const Key key = world.addDevice(SimSidecarDevice::visionPro(uuidA));
        const auto device = list("devices").at(0);
        world.setConnectBehaviour(c.behaviour);
        Reports reports;
        send(manager, "connectToDevice:completion:", {device, reports.block()});
        // Only the synchronous behaviours can be checked without waiting; for the others the count
        // at this point depends on timing.
        if (std::holds_alternative<SidecarWorld::CompleteSynchronously>(c.behaviour)) {
            EXPECT_EQ(reports.count(), 1u) << "reported inside the call";
        }
        // The wait comes before the state checks because a delayed behaviour, such as the one of
        // 0.02 seconds, need not have taken effect when the call returns.
        EXPECT_EQ(reports.waitFor(c.reports.size()), c.reports);
        EXPECT_EQ(world.isConnected(key), c.connectedAfter);
        EXPECT_EQ(list("connectedDevices").size(), c.connectedAfter ? 1u : 0u);
    }
}

TEST_F(SidecarStandIn, NeverCompletingKeepsTheCompletionUntilReleased) {
    const Key key = world.addDevice(SimSidecarDevice::visionPro(uuidA));
    world.setConnectBehaviour(SidecarWorld::NeverComplete{});
    Reports reports;
    send(manager, "connectToDevice:completion:", {list("devices").at(0), reports.block()});
    EXPECT_EQ(world.pendingCount(), 1u);
    EXPECT_EQ(reports.count(), 0u);
    // The return value is the number of held completions that were called, here with an error, so
    // the device stays unconnected. The second call below returns 0: a completion is released once
    // and then no longer held.
    EXPECT_EQ(world.completePending("Gave up"), 1u);
    EXPECT_EQ(reports.waitFor(1), (std::vector<std::optional<std::string>>{"Gave up"}));
    EXPECT_FALSE(world.isConnected(key));
    EXPECT_EQ(world.completePending(), 0u);
}

// A completion nothing can call any more goes with its device, so a headset whose connects
// never finish costs nothing once it has left for good.
TEST_F(SidecarStandIn, AForgottenDeviceTakesItsHeldCompletionsWithItUncalled) {
    world.setConnectBehaviour(SidecarWorld::NeverComplete{});
    const Key leaving = world.addDevice(SimSidecarDevice::visionPro(uuidA));
    const Key staying = world.addDevice(SimSidecarDevice::visionPro(uuidB, "Other"));
    // Shared by both blocks and held by the test as well, so it can still be read after the blocks
    // are gone.
    auto reported = std::make_shared<std::atomic<int>>(0);
    // Each block owns a counter of its own, alive exactly as long as the world keeps the block;
    // the devices are listed in the order they came.
    std::vector<std::weak_ptr<std::atomic<int>>> held;
    for (const auto& device : list("devices")) {
        // The test's own strong reference ends with each pass of the loop, which leaves the block
        // as the sole owner. The weak pointer then expires when the last copy of the block is
        // destroyed.
        auto counter = std::make_shared<std::atomic<int>>(0);
        held.push_back(counter);
        send(manager, "connectToDevice:completion:",
             {device, platform::ObjCBlock([counter, reported](const ObjCValue&) {
                  ++*counter;
                  ++*reported;
              })});
    }
    ASSERT_EQ(world.pendingCount(), 2u);

    world.removeDevice(leaving);
    EXPECT_EQ(world.pendingCount(), 1u);
    EXPECT_TRUE(held[0].expired()) << "the world let go of the forgotten device's completion";
    EXPECT_FALSE(held[1].expired());
    EXPECT_EQ(world.completePending(), 1u) << "the other device's completion is still held";
    // One call, not two: the block of the device that left was dropped without being run.
    EXPECT_EQ(reported->load(), 1);
    EXPECT_TRUE(world.remembers(staying));
}

TEST_F(SidecarStandIn, AResetDropsEveryHeldCompletionUncalled) {
    // The delays of 3600 seconds far outlast the test, so those completions are still waiting when
    // the reset comes, just like the one that never completes.
    const SidecarWorld::Behaviour behaviours[] = {
        SidecarWorld::NeverComplete{},
        SidecarWorld::Succeed{3600},
        SidecarWorld::Fail{"Too late", 3600},
        SidecarWorld::CompleteTwice{std::nullopt, "Again", 3600},
    };
    auto reported = std::make_shared<std::atomic<int>>(0);
    std::vector<std::weak_ptr<std::atomic<int>>> held;
    for (const auto& behaviour : behaviours) {
        world.addDevice(SimSidecarDevice::visionPro(uuidA));
        world.setConnectBehaviour(behaviour);
        // Each block owns a copy of the counter, so the counter lives exactly as long as the
        // world keeps some block.
        auto counter = std::make_shared<std::atomic<int>>(0);
        held.push_back(counter);
        // The newest device is last in the list, so each behaviour gets a device of its own
        // although all four carry the same identifier.
        send(manager, "connectToDevice:completion:",
             {list("devices").back(), platform::ObjCBlock([counter, reported](const ObjCValue&) {
                  ++*counter;
                  ++*reported;
              })});
    }
    world.reset();
    for (std::size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE("behaviour " + std::to_string(i));
        EXPECT_TRUE(held[i].expired()) << "the world let go of the completion";
    }
    // The expired pointers alone would not tell a dropped completion from one that was called and
    // then released; this count does.
    EXPECT_EQ(reported->load(), 0);
}

TEST_F(SidecarStandIn, QueuedBehavioursComeFirstThenTheDefault) {
    const Key key = world.addDevice(SimSidecarDevice::visionPro(uuidA));
    const auto device = list("devices").at(0);
    world.enqueueConnectBehaviour(SidecarWorld::Fail{"one"});
    world.enqueueConnectBehaviour(SidecarWorld::Fail{"two"});
    Reports reports;
    // Each report is awaited before the next connect, so the order of the reports is the order of
    // the calls. The first two calls use up the queue, and the third falls back to the default,
    // which succeeds and connects the device.
    for (int i = 0; i < 3; ++i) {
        send(manager, "connectToDevice:completion:", {device, reports.block()});
        reports.waitFor(static_cast<std::size_t>(i) + 1);
    }
    EXPECT_EQ(reports.waitFor(3),
              (std::vector<std::optional<std::string>>{"one", "two", std::nullopt}));
    EXPECT_TRUE(world.isConnected(key));
}

TEST_F(SidecarStandIn, ADevicesOwnBehaviourReplacesTheDefaultButNotTheQueue) {
    const Key own = world.addDevice(SimSidecarDevice::visionPro(uuidA, "Own"));
    world.addDevice(SimSidecarDevice::visionPro(uuidB, "Other"));
    world.setDeviceConnectBehaviour(own, SidecarWorld::Fail{"own"});
    EXPECT_TRUE(std::holds_alternative<SidecarWorld::Fail>(*world.deviceConnectBehaviour(own)));
    const auto devices = list("devices");
    world.enqueueConnectBehaviour(SidecarWorld::Fail{"queued"});
    Reports reports;
    // The first device is tried twice: the queued behaviour wins over its own, then its own
    // applies once the queue is empty. The other device has none of its own, so it gets the
    // default and succeeds.
    for (const auto& device : {devices.at(0), devices.at(0), devices.at(1)}) {
        // Counted before the call: the report may come before the call returns.
        const std::size_t before = reports.count();
        send(manager, "connectToDevice:completion:", {device, reports.block()});
        reports.waitFor(before + 1);
    }
    EXPECT_EQ(reports.waitFor(3),
              (std::vector<std::optional<std::string>>{"queued", "own", std::nullopt}));
}

TEST_F(SidecarStandIn, ConnectionHookAndListsFollowConnectDisconnectAndLeavingRange) {
    std::mutex mutex;
    std::vector<std::pair<Key, bool>> events;
    // The observer may be called from another thread, hence the lock. It refers to locals of this
    // test, so it has to be removed before they go out of scope.
    const auto observer = world.addConnectedObserver([&](Key device, bool connected) {
        std::lock_guard lock(mutex);
        events.emplace_back(device, connected);
    });
    const Key first = world.addDevice(SimSidecarDevice::visionPro(uuidA));
    const Key second = world.addDevice(SimSidecarDevice::iPad(uuidB));
    const auto devices = list("devices");
    Reports reports;
    send(manager, "connectToDevice:completion:", {devices[0], reports.block()});
    reports.waitFor(1);
    send(manager, "disconnectFromDevice:completion:", {devices[0], reports.block()});
    reports.waitFor(2);
    send(manager, "connectToDevice:completion:", {devices[1], reports.block()});
    reports.waitFor(3);
    // The most recent connection comes first, and a disconnect does not take a device off this
    // list.
    EXPECT_EQ(list("recentDevices"), (std::vector<ObjCObjectRef>{devices[1], devices[0]}));
    // The second device is still connected here, so its leaving must produce the final event,
    // {second, false}, without any disconnect call.
    world.removeDevice(second);
    world.removeConnectedObserver(observer);

    std::lock_guard lock(mutex);
    EXPECT_EQ(events, (std::vector<std::pair<Key, bool>>{
                          {first, true}, {first, false}, {second, true}, {second, false}}));
    EXPECT_EQ(list("devices"), (std::vector<ObjCObjectRef>{devices[0]}));
    EXPECT_TRUE(list("connectedDevices").empty());
    EXPECT_EQ(list("recentDevices").size(), 2u) << "recent survives leaving range";
}

// Headsets come and go for as long as the agent runs, each time as a new device: one that
// left and is not among the recent ones is forgotten, with the framework's object for it, while
// a device the world still has keeps its one object even when nobody holds it in between.
TEST_F(SidecarStandIn, ADeviceThatLeftIsForgottenUnlessRecentAndLetsGoOfItsObject) {
    world.setConnectBehaviour(SidecarWorld::CompleteSynchronously{});
    const Key stays = world.addDevice(SimSidecarDevice::iPad(uuidA, "Stays"));
    const Key recent = world.addDevice(SimSidecarDevice::visionPro(uuidB, "Recent"));
    const Key gone = world.addDevice(SimSidecarDevice::visionPro(uuidB, "Gone"));
    // Not const, because the vector must be cleared before the removals: its strong references
    // would otherwise keep the objects alive and the weak pointers would show nothing. Only
    // goneObject is held on purpose, to see what an object reads after its device is forgotten.
    auto devices = list("devices");
    ASSERT_EQ(devices.size(), 3u);
    const std::weak_ptr<platform::ObjCObject> staysObject = devices[0];
    const std::weak_ptr<platform::ObjCObject> recentObject = devices[1];
    const ObjCObjectRef goneObject = devices[2];
    // An empty block is enough, as the synchronous behaviour has finished connecting by the time
    // the call returns. This connection is what puts the device on the recent list and sets it
    // apart from the one that is forgotten.
    send(manager, "connectToDevice:completion:", {devices[1], platform::ObjCBlock{}});
    devices.clear();
    world.removeDevice(recent);
    world.removeDevice(gone);

    EXPECT_TRUE(world.remembers(stays));
    EXPECT_TRUE(world.remembers(recent)) << "the recent list still shows it";
    EXPECT_FALSE(world.remembers(gone));
    EXPECT_FALSE(world.device(gone));
    EXPECT_TRUE(runtime.valueForKey(goneObject, "name").is<ObjCValue::Nil>())
        << "an object held past the end reads nil";
    Reports reports;
    send(manager, "connectToDevice:completion:", {goneObject, reports.block()});
    EXPECT_EQ(reports.waitFor(1),
              (std::vector<std::optional<std::string>>{"The device is not in range."}));

    // Many more come and go, each seen by the agent once.
    std::weak_ptr<platform::ObjCObject> passingObject;
    for (int i = 0; i < 100; ++i) {
        const Key passing = world.addDevice(SimSidecarDevice::visionPro(uuidB, "Passing"));
        const auto seen = list("devices");
        // The two are the device that stays and the one passing through; the recent device is out
        // of range and so not listed.
        ASSERT_EQ(seen.size(), 2u);
        if (i == 0) {
            passingObject = seen[1];
        }
        world.removeDevice(passing);
        EXPECT_FALSE(world.remembers(passing));
    }
    EXPECT_TRUE(passingObject.expired()) << "the framework let go of a forgotten device's object";
    EXPECT_FALSE(staysObject.expired());
    EXPECT_EQ(list("devices").at(0), staysObject.lock()) << "the same object every time";
    const auto recents = list("recentDevices");
    ASSERT_EQ(recents.size(), 1u);
    EXPECT_EQ(recents[0], recentObject.lock());
    EXPECT_EQ(runtime.valueForKey(recents[0], "name").as<ObjCValue::Text>()->value, "Recent");
}

// A headset that keeps coming back and connecting is one entry of the recent list: each return
// replaces the one before, which is forgotten with its object, so a long run does not pile them
// up; another headset keeps its entry.
TEST_F(SidecarStandIn, AHeadsetThatReturnsAndConnectsIsRecentOnceAndItsEarlierDeviceIsForgotten) {
    world.setConnectBehaviour(SidecarWorld::CompleteSynchronously{});
    // Expects the given device to be the only one in range, so each device must have left before
    // the next is added. The references are cleared before the removal so that the test does not
    // keep the object alive itself. A failed assertion leaves only the lambda, not the test.
    const auto connectAndLeave = [&](Key key) {
        auto devices = list("devices");
        ASSERT_EQ(devices.size(), 1u);
        send(manager, "connectToDevice:completion:", {devices[0], platform::ObjCBlock{}});
        ASSERT_TRUE(world.isConnected(key));
        devices.clear();
        world.removeDevice(key);
    };
    const Key other = world.addDevice(SimSidecarDevice::visionPro(uuidA, "Other"));
    connectAndLeave(other);
    std::vector<Key> returns;
    std::weak_ptr<platform::ObjCObject> firstObject;
    for (int i = 0; i < 50; ++i) {
        returns.push_back(world.addDevice(SimSidecarDevice::visionPro(uuidB, "Returning")));
        if (i == 0) {
            firstObject = list("devices").at(0);
        }
        connectAndLeave(returns.back());
    }

    // Fifty returns and one other headset make two entries, newest first, and the entry kept for
    // the returning headset is its last device, not its first.
    EXPECT_EQ(world.recentDevices(), (std::vector<Key>{returns.back(), other}));
    EXPECT_EQ(list("recentDevices").size(), 2u);
    EXPECT_TRUE(world.remembers(other));
    EXPECT_TRUE(world.remembers(returns.back()));
    EXPECT_FALSE(world.remembers(returns.front()));
    EXPECT_TRUE(firstObject.expired()) << "the framework let go of the forgotten device's object";
}

TEST_F(SidecarStandIn, CallsThatCannotWorkReportErrors) {
    const Key key = world.addDevice(SimSidecarDevice::visionPro(uuidA));
    const auto device = list("devices").at(0);
    Reports reports;
    // Each report is awaited before the next call to fix their order. The three calls are a
    // disconnect without a connection, a connect to a device that has left, and a connect to a nil
    // device, which is reported as out of range too.
    send(manager, "disconnectFromDevice:completion:", {device, reports.block()});
    reports.waitFor(1);
    world.removeDevice(key);
    send(manager, "connectToDevice:completion:", {device, reports.block()});
    reports.waitFor(2);
    send(manager, "connectToDevice:completion:", {ObjCObjectRef{}, reports.block()});
    EXPECT_EQ(reports.waitFor(3), (std::vector<std::optional<std::string>>{
                                      "The device is not connected.", "The device is not in range.",
                                      "The device is not in range."}));
    // Without a block the framework still runs the call and simply cannot report.
    send(manager, "connectToDevice:completion:", {device});
}

TEST_F(SidecarStandIn, LogsEveryFrameworkCall) {
    const Key key = world.addDevice(SimSidecarDevice::visionPro(uuidA));
    world.setConnectBehaviour(SidecarWorld::CompleteSynchronously{});
    world.setDisconnectBehaviour(SidecarWorld::CompleteSynchronously{});
    const auto device = list("devices").at(0);
    list("connectedDevices");
    list("recentDevices");
    sendClass(deviceClass, "allDevicesByForcingFetchFromRelay:", {true});
    send(manager, "connectToDevice:completion:", {device, platform::ObjCBlock{}});
    send(manager, "disconnectFromDevice:completion:", {device, platform::ObjCBlock{}});
    // The listing that fetched the device is itself the first entry. Calls made directly on the
    // world are not logged, and calls that name no device carry nullopt in place of a key.
    const std::vector<SidecarWorld::Call> expected = {
        {"devices", std::nullopt},
        {"connectedDevices", std::nullopt},
        {"recentDevices", std::nullopt},
        {"allDevicesByForcingFetchFromRelay:", std::nullopt},
        {"connectToDevice:completion:", key},
        {"disconnectFromDevice:completion:", key},
    };
    EXPECT_EQ(world.calls(), expected);

    // Turning the log off also discards what it held, as the next check shows.
    world.setKeepsCallLog(false);
    EXPECT_TRUE(world.calls().empty());
    Reports reports;
    send(manager, "connectToDevice:completion:", {device, reports.block()});
    EXPECT_EQ(reports.waitFor(1), (std::vector<std::optional<std::string>>{std::nullopt}))
        << "calls work on without the log";
    EXPECT_TRUE(world.calls().empty());
    world.setKeepsCallLog(true);
}

// The agent reads, connects and disconnects on three queues while the world changes under it;
// run under the thread sanitizer, this shows the registry, the classes and the world are safe.
TEST_F(SidecarStandIn, ServesReadersCallersAndChangesOnManyThreadsAtOnce) {
    constexpr int rounds = 200;
    world.setConnectBehaviour(SidecarWorld::CompleteSynchronously{});
    world.setDisconnectBehaviour(SidecarWorld::Succeed{});
    std::vector<std::thread> threads;
    // Rounds alternate between known and relay-only devices, and every third device is removed
    // again: 67 of the 200 go and 133 stay, so the other threads meet both growth and removal.
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            const Key key = world.addDevice(SimSidecarDevice::visionPro(uuidA),
                                            i % 2 == 0 ? SidecarWorld::Visibility::known
                                                       : SidecarWorld::Visibility::relayOnly);
            world.updateDevice(key, SimSidecarDevice::visionPro(uuidA, "Renamed"));
            if (i % 3 == 0) {
                world.removeDevice(key);
            }
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            sendClass(runtime.lookUpClass("SidecarDevice"),
                      "allDevicesByForcingFetchFromRelay:", {true});
            // A device may leave between the listing and the reads below, so the values are not
            // checked; a forgotten device simply reads nil.
            for (const auto& device : list("devices")) {
                runtime.respondsToSelector(device, "name");
                runtime.valueForKey(device, "name");
                runtime.valueForKey(device, "status");
            }
        }
    });
    for (const char* selector :
         {"connectToDevice:completion:", "disconnectFromDevice:completion:"}) {
        // The selector is captured by value because the loop variable ends with its pass, while
        // the thread runs on.
        threads.emplace_back([&, selector] {
            for (int i = 0; i < rounds; ++i) {
                const auto devices = list("devices");
                if (!devices.empty()) {
                    send(manager, selector, {devices.back(), platform::ObjCBlock{}});
                }
            }
        });
    }
    // A new class name in each round makes every registration change the class registry while the
    // other threads are using it.
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            auto cls = std::make_shared<SimClass>("StandInThreads." + std::to_string(i));
            cls->addProperty("name");
            runtime.registerClass(cls);
            runtime.respondsToSelector(cls->makeInstance(), "name");
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }
    // The interleaving differs from run to run, so no exact lists can be expected, only rules that
    // hold after any order: a connected device is in range, and no device is known twice.
    const auto inRange = world.devicesInRange();
    for (const Key key : world.connectedDevices()) {
        EXPECT_NE(std::find(inRange.begin(), inRange.end(), key), inRange.end());
    }
    auto known = world.knownDevices();
    // Sorting brings equal keys together, which is what the search for neighbouring duplicates
    // needs.
    std::sort(known.begin(), known.end());
    EXPECT_EQ(std::adjacent_find(known.begin(), known.end()), known.end()) << "known once each";
}

TEST(SidecarFrameworkLoading, LoadsOnceFromTheMappedPathAndRefusesRelativeNames) {
    SimDynamicLoader loader;
    EXPECT_EQ(loader.openLazy("SidecarCore"), nullptr);
    EXPECT_EQ(loader.openLazy(""), nullptr);
    const auto handle = loader.openLazy(testsupport::sidecarCorePath);
    ASSERT_NE(handle, nullptr);
    const auto managerClass =
        SimulatedWorld::current().runtime().lookUpClass("SidecarDisplayManager");
    EXPECT_NE(managerClass, nullptr);
    EXPECT_NE(SimulatedWorld::current().runtime().lookUpClass("SidecarDevice"), nullptr);
    // Opening the same path again gives the same handle and leaves the registered class in place,
    // so a class pointer looked up earlier stays valid.
    EXPECT_EQ(loader.openLazy(testsupport::sidecarCorePath), handle);
    EXPECT_EQ(SimulatedWorld::current().runtime().lookUpClass("SidecarDisplayManager"),
              managerClass);
    EXPECT_TRUE(std::filesystem::is_regular_file(
        std::filesystem::path(HALCYRA_SIM_ROOT) /
        "System/Library/PrivateFrameworks/SidecarCore.framework/SidecarCore"));
}

TEST(SidecarFrameworkLoading, AbsentFrameworkMeansNoClasses) {
    auto& runtime = SimulatedWorld::current().runtime();
    // Classes are registered for the whole process, so absence can only be tested where nothing
    // has loaded the framework before; otherwise the test is skipped.
    if (runtime.lookUpClass("SidecarDisplayManager")) {
        GTEST_SKIP() << "the framework was loaded earlier in this process";
    }
    const test::TemporaryFolder folder("halcyra-empty-root");
    // Points the simulated root at an empty folder, so the framework's path leads to no file and
    // loading must fail without registering either class.
    ASSERT_EQ(::setenv("HALCYRA_SIM_ROOT", folder.path().c_str(), 1), 0);
    EXPECT_EQ(SimDynamicLoader().openLazy(testsupport::sidecarCorePath), nullptr);
    EXPECT_EQ(runtime.lookUpClass("SidecarDisplayManager"), nullptr);
    EXPECT_EQ(runtime.lookUpClass("SidecarDevice"), nullptr);
    ::unsetenv("HALCYRA_SIM_ROOT");
}

} // namespace
} // namespace halcyra::sim

namespace halcyra::sim {
namespace {

// The virtual display's screens, as the screen list shows them now.
std::vector<std::pair<std::size_t, std::size_t>> virtualDisplaySizes() {
    auto& screens = SimulatedWorld::current().screens();
    std::vector<std::pair<std::size_t, std::size_t>> sizes;
    // Gives one entry for each screen with the virtual display's name, so a display listed twice
    // by mistake would show as two sizes rather than pass unnoticed.
    for (const auto& screen : screens.simulatedScreens()) {
        if (screen.localizedName == SimScreens::virtualDisplayName) {
            sizes.emplace_back(screens.displayPixelsWide(screen.displayID),
                               screens.displayPixelsHigh(screen.displayID));
        }
    }
    return sizes;
}

class StandInScreens : public testsupport::StandInFramework {};

TEST_F(StandInScreens, VirtualDisplayIsOnTheScreenListExactlyWhileADeviceIsConnected) {
    using Sizes = std::vector<std::pair<std::size_t, std::size_t>>;
    const Sizes one = {{3840, 2160}};
    world.setConnectBehaviour(SidecarWorld::CompleteSynchronously{});
    world.setDisconnectBehaviour(SidecarWorld::CompleteSynchronously{});
    const Key first = world.addDevice(SimSidecarDevice::visionPro(uuidA));
    const Key second = world.addDevice(SimSidecarDevice::visionPro(uuidB));
    const auto devices = objects(send(manager, "devices"));
    ASSERT_EQ(devices.size(), 2u);
    auto& center = SimulatedWorld::current().defaultCenter();
    // The list of posted names may already hold this notification from earlier, so the search
    // below starts at this position and finds only what the connect posted.
    const auto postedBefore = center.postedNames().size();

    send(manager, "connectToDevice:completion:", {devices[0], platform::ObjCBlock{}});
    EXPECT_EQ(virtualDisplaySizes(), one);
    const auto posted = center.postedNames();
    EXPECT_NE(std::find(posted.begin() + static_cast<std::ptrdiff_t>(postedBefore), posted.end(),
                        "NSApplicationDidChangeScreenParametersNotification"),
              posted.end());

    // The connected devices go from the first alone to both, then to the second alone, then to
    // none. The display must stay single through the first three and vanish only at the last.
    send(manager, "connectToDevice:completion:", {devices[1], platform::ObjCBlock{}});
    EXPECT_EQ(virtualDisplaySizes(), one) << "one display however many devices";
    send(manager, "disconnectFromDevice:completion:", {devices[0], platform::ObjCBlock{}});
    EXPECT_EQ(virtualDisplaySizes(), one) << "the other device is still connected";
    world.removeDevice(second);
    EXPECT_TRUE(virtualDisplaySizes().empty()) << "leaving range ends the last connection";

    // A connection made directly in the world brings the display as well, without a framework
    // call, which gives the reset something to end.
    world.setConnected(first, true);
    EXPECT_EQ(virtualDisplaySizes(), one);
    world.reset();
    EXPECT_TRUE(virtualDisplaySizes().empty()) << "a reset ends every connection";
}

} // namespace
} // namespace halcyra::sim
