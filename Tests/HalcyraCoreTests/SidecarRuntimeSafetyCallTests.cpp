/*
 * Runs the connect and disconnect calls of SidecarRuntimeSafety through one table of operations,
 * against a simulated framework whose behaviour each test picks. A test takes a device from
 * freshHeadset, then chooses how the world will answer, then invokes the operation and compares
 * the returned flag and message. That order matters, because freshHeadset resets the world. Most
 * tests wait on the system clock with short or unused limits, while the one about the 15 second
 * limit moves a manual clock from the main thread as a second thread sits in the call.
 */
#include "Dispatch/Clock.h"
#include "HalcyraCore/L10n.h"
#include "HalcyraCore/SidecarRuntimeSafety.h"
#include "ManualTime/ManualTime.h"
#include "Support/StandInOnRuntime.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace halcyra {

// googletest finds this by argument-dependent lookup, which does not search an unnamed namespace
// nested in halcyra, so it has to stand outside the one below. The quotes keep a message reading
// none apart from an absent one: {false, "Denied"} prints as (false, "Denied") and {true, nullopt}
// as (true, none).
static void PrintTo(const SidecarRuntimeSafety::CallResult& result, std::ostream* out) {
    *out << "(" << (result.success ? "true" : "false") << ", "
         << (result.message ? "\"" + *result.message + "\"" : std::string("none")) << ")";
}

namespace {

using platform::ObjCObjectRef;
using platform::ObjCValue;
using sim::SidecarWorld;
using sim::SimSidecarDevice;
using CallResult = SidecarRuntimeSafety::CallResult;

constexpr const char* headsetUUID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// One row per call under test, so that every rule is checked alike for both. The two keys are
// looked up through L10n::t when an expectation is built, because the calls return the localized
// text and not the key.
struct Operation {
    const char* name;
    std::function<CallResult(platform::ObjCRuntime&, const ObjCObjectRef&, const ObjCObjectRef&,
                             double, const dispatch::Clock&)>
        invoke;
    const char* selector;
    const char* missingKey;
    const char* timeoutKey;
    bool connectedBefore; // so that a successful report is a real success in the world
    bool connectedAfterSuccess;
};

// The order counts: tests that need only the connect call take it as operations[0].
const Operation operations[] = {
    {"connect", SidecarRuntimeSafety::invokeConnect, "connectToDevice:completion:",
     "sidecar.connect_missing", "sidecar.connect_timeout", false, true},
    {"disconnect", SidecarRuntimeSafety::invokeDisconnect, "disconnectFromDevice:completion:",
     "sidecar.disconnect_missing", "sidecar.disconnect_timeout", true, false},
};

class SidecarRuntimeSafetyCalls : public testsupport::StandInOnRuntime {
protected:
    // A fresh world with one headset; its device object as the framework hands it out.
    ObjCObjectRef freshHeadset(const Operation& operation) {
        world.reset();
        key = world.addDevice(SimSidecarDevice::visionPro(headsetUUID));
        world.setConnected(key, operation.connectedBefore);
        // The device is read back through the manager's "devices" rather than taken from the
        // world, so the calls receive the object that the runtime under test produces.
        const auto pairs = SidecarRuntimeSafety::readManagerDevices(runtime(), manager, "devices");
        // A fatal ASSERT needs a function returning void, so this only records the failure, and
        // the null below keeps an empty list from being indexed.
        EXPECT_EQ(pairs.size(), 1u);
        return pairs.empty() ? nullptr : pairs[0].device;
    }
    void setBehaviour(const Operation& operation, SidecarWorld::Behaviour behaviour) {
        // connectedAfterSuccess doubles as the mark of the connect row: it is true there and false
        // for disconnect.
        if (operation.connectedAfterSuccess) {
            world.setConnectBehaviour(std::move(behaviour));
        } else {
            world.setDisconnectBehaviour(std::move(behaviour));
        }
    }

    // Replaced by each freshHeadset call, so it names the headset of the current world only.
    SidecarWorld::DeviceKey key = 0;
    const dispatch::Clock& realClock = *dispatch::Clock::system();
};

TEST_P(SidecarRuntimeSafetyCalls, ReportsWhatTheFrameworkSaysFirstOrTimesOut) {
    struct Case {
        const char* label;
        SidecarWorld::Behaviour behaviour;
        double timeout;
        bool success;
        std::optional<std::string> message; // ignored when timedOut
        bool timedOut;
    };
    // The 10 second limits are only upper bounds, since those cases report earlier; 0.05 is really
    // waited out, once per operation. Zero, negative and NaN limits must not wait, yet a report
    // made inside the call still has to win over the timeout.
    const std::vector<Case> cases = {
        {"reports in time", SidecarWorld::Succeed{}, 10.0, true, std::nullopt, false},
        {"reports an error", SidecarWorld::Fail{"Headset busy"}, 10.0, false, "Headset busy",
         false},
        {"never reports", SidecarWorld::NeverComplete{}, 0.05, false, std::nullopt, true},
        {"reports inside the call, no wait", SidecarWorld::CompleteSynchronously{}, 0.0, true,
         std::nullopt, false},
        {"fails inside the call, no wait", SidecarWorld::CompleteSynchronously{"Denied"}, 0.0,
         false, "Denied", false},
        {"negative timeout still sees an inside report", SidecarWorld::CompleteSynchronously{},
         -3.0, true, std::nullopt, false},
        {"NaN timeout does not wait", SidecarWorld::NeverComplete{}, std::nan(""), false,
         std::nullopt, true},
        {"twice, the first report counts", SidecarWorld::CompleteTwice{}, 10.0, true, std::nullopt,
         false},
        {"twice, a failure first counts", SidecarWorld::CompleteTwice{"First", std::nullopt}, 10.0,
         false, "First", false},
    };
    for (const auto& operation : operations) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(operation.name) + ": " + c.label);
            const auto device = freshHeadset(operation);
            setBehaviour(operation, c.behaviour);
            const auto result = operation.invoke(runtime(), manager, device, c.timeout, realClock);
            // The timeout text differs per operation, so it is filled in here: "never reports" on
            // the disconnect row expects false with the text of sidecar.disconnect_timeout.
            const CallResult expected{
                c.success, c.timedOut ? std::optional(L10n::t(operation.timeoutKey)) : c.message};
            EXPECT_EQ(result, expected);
            // Only a success fixes the state of the world. After "First" followed by a second
            // report without an error, for instance, the result must be a failure, but the
            // connection is left unchecked.
            if (c.success) {
                EXPECT_EQ(world.isConnected(key), operation.connectedAfterSuccess);
            }
            EXPECT_EQ(world.calls().back().selector, operation.selector);
        }
    }
}

TEST_P(SidecarRuntimeSafetyCalls, AReportAfterTheTimeoutChangesNothingAndIsSafe) {
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        const auto device = freshHeadset(operation);
        setBehaviour(operation, SidecarWorld::NeverComplete{});
        // With a limit of zero the call gives up at once and leaves its completion pending in the
        // world. Whatever that completion touches must therefore outlive the call's own stack
        // frame.
        const auto result = operation.invoke(runtime(), manager, device, 0.0, realClock);
        EXPECT_EQ(result, (CallResult{false, L10n::t(operation.timeoutKey)}));
        // The framework reports late, from another thread, long after the caller moved on.
        std::thread late([&] { EXPECT_EQ(world.completePending(), 1u); });
        // Joining first makes sure the late report has run to its end before the result is
        // compared again.
        late.join();
        EXPECT_EQ(result, (CallResult{false, L10n::t(operation.timeoutKey)}));
    }
}

// The time limit is measured by the given clock: a test clock lets the 15 seconds pass at once.
TEST_P(SidecarRuntimeSafetyCalls, TheTimeLimitRunsOnTheGivenClock) {
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        const auto device = freshHeadset(operation);
        setBehaviour(operation, SidecarWorld::NeverComplete{});
        const auto time = dispatch::ManualTime::make();
        dispatch::ManualClock& clock = *time->clock();
        // Read while the caller thread may still be writing it, hence atomic. The plain result is
        // read only after the join.
        std::atomic<bool> returned{false};
        CallResult result;
        std::thread caller([&] {
            result = operation.invoke(runtime(), manager, device, 15.0, clock);
            returned = true;
        });
        // The clock may move only once the call is asleep on it; a deadline taken after the
        // advance would lie later than 15 seconds from the start.
        ASSERT_TRUE(time->waitForSleepers(1, 20.0));
        clock.advance(14.999);
        EXPECT_FALSE(returned.load()) << "gave up before its time";
        // The flag alone could lag behind a thread that has just woken, so the sleeper count
        // confirms that the call is still waiting at 14.999.
        EXPECT_EQ(time->sleeperCount(), 1u);
        // 14.999 + 0.001 reaches the limit of 15 exactly, which must be enough to end the wait.
        clock.advance(0.001);
        caller.join();
        EXPECT_EQ(result, (CallResult{false, L10n::t(operation.timeoutKey)}));
        EXPECT_EQ(time->sleeperCount(), 0u);
        // The world still holds the completion; let it go so the next round starts clean.
        EXPECT_EQ(world.completePending(), 1u);
    }
}

// Reports racing the deadline: each outcome must be one of the two, and nothing may race.
TEST_P(SidecarRuntimeSafetyCalls, AReportRacingTheDeadlineGivesOneConsistentOutcome) {
    const auto& connect = operations[0];
    const auto device = freshHeadset(connect);
    const CallResult timedOut{false, L10n::t(connect.timeoutKey)};
    for (int round = 0; round < 40; ++round) {
        world.setConnected(key, false);
        // The report is due at the same moment as the deadline, so either side may win a round. A
        // mixture, such as success carrying the timeout text, fails the check below.
        world.setConnectBehaviour(SidecarWorld::Succeed{0.001});
        const auto result =
            SidecarRuntimeSafety::invokeConnect(runtime(), manager, device, 0.001, realClock);
        EXPECT_TRUE(result == (CallResult{true, std::nullopt}) || result == timedOut)
            << ::testing::PrintToString(result);
    }
}

TEST_P(SidecarRuntimeSafetyCalls, AManagerWithoutTheMethodIsNeverCalled) {
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        int calls = 0;
        platform::ObjCImplementation recording =
            [&calls](const ObjCObjectRef&, const std::vector<platform::ObjCArgument>&) {
                ++calls;
                return ObjCValue{};
            };
        // Objective-C class names share one namespace, so the operation's name keeps the rounds
        // apart: SafetyCalls_connect_Lacking and SafetyCalls_disconnect_Lacking.
        const std::string prefix = std::string("SafetyCalls_") + operation.name + "_";
        auto lacking = makeClass(prefix + "Lacking");
        // A near name must not be taken for the real selector.
        lacking->addInstanceMethod("connectToDevice:", recording);
        auto forwarding = makeClass(prefix + "Forwarding");
        // Claims to respond but has no method behind the claim, so a guard that trusted the answer
        // alone would go on to send the message.
        forwarding->addRespondedSelector(operation.selector);
        auto unimplemented = makeClass(prefix + "Unimplemented");
        // The selector is present with an empty implementation, leaving nothing to call.
        unimplemented->addInstanceMethod(operation.selector, {});
        // Has the method but says it does not respond: the answer is what counts.
        auto refusing = makeClass(prefix + "Refusing");
        refusing->addInstanceMethod(operation.selector, recording);
        refusing->addRefusedSelector(operation.selector);
        for (auto* cls : {lacking.get(), forwarding.get(), unimplemented.get(), refusing.get()}) {
            ASSERT_TRUE(cls->registerClass());
        }
        const ObjCObjectRef managers[] = {lacking->makeInstance(), forwarding->makeInstance(),
                                          unimplemented->makeInstance(), refusing->makeInstance(),
                                          nullptr};
        // The texts compared below are the table's, not the keys themselves.
        ASSERT_NE(L10n::t(operation.missingKey), operation.missingKey);
        const auto device = freshHeadset(operation);
        // Drops whatever was recorded while the device was fetched, so the final check sees only
        // what the guarded calls sent.
        world.clearCalls();
        for (const auto& candidate : managers) {
            EXPECT_EQ(operation.invoke(runtime(), candidate, device, 1.0, realClock),
                      (CallResult{false, L10n::t(operation.missingKey)}));
        }
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(world.calls().empty());
    }
}

// A class object is a receiver like any other: the guard finds its class methods through its
// metaclass, as a message to the class would, and an instance method of the class is not used.
TEST_P(SidecarRuntimeSafetyCalls, AClassAsTheManagerIsMessagedThroughItsClassMethods) {
    const auto& connect = operations[0];
    int classCalls = 0;
    int instanceCalls = 0;
    // The lambda captures a reference parameter by reference, which binds to the caller's int, so
    // the counter stays valid after this helper returns.
    auto counting = [](int& counter) -> platform::ObjCImplementation {
        return
            [&counter](const ObjCObjectRef&, const std::vector<platform::ObjCArgument>& arguments) {
                ++counter;
                // The selector takes the device and then the completion, so the block is argument
                // 1. Calling it with an empty value before returning reports success without an
                // error, inside the call.
                if (arguments.size() == 2) {
                    if (const auto* block = std::get_if<platform::ObjCBlock>(&arguments[1])) {
                        (*block)(ObjCValue{});
                    }
                }
                return ObjCValue{};
            };
    };
    auto classSide = makeClass("SafetyCalls_ClassSide");
    classSide->addClassMethod(connect.selector, counting(classCalls));
    auto instanceSide = makeClass("SafetyCalls_InstanceSide");
    instanceSide->addInstanceMethod(connect.selector, counting(instanceCalls));
    ASSERT_TRUE(classSide->registerClass());
    ASSERT_TRUE(instanceSide->registerClass());
    const auto device = freshHeadset(connect);
    EXPECT_EQ(connect.invoke(runtime(), classSide->classObject(), device, 1.0, realClock),
              (CallResult{true, std::nullopt}));
    // Same selector, but defined for instances only: the class object must count as lacking it,
    // and instanceCalls stays 0.
    EXPECT_EQ(connect.invoke(runtime(), instanceSide->classObject(), device, 1.0, realClock),
              (CallResult{false, L10n::t(connect.missingKey)}));
    EXPECT_EQ(classCalls, 1);
    EXPECT_EQ(instanceCalls, 0);
}

// Supplies the runtimes as parameters; without an instantiation the TEST_P bodies above would have
// nothing to run with.
HALCYRA_INSTANTIATE_ON_RUNTIMES(SidecarRuntimeSafetyCalls);

} // namespace
} // namespace halcyra
