#include "Dispatch/Semaphore.h"
#include "Dispatch/SerialQueue.h"
#include "HalcyraCore/ScreenLockMonitor.h"
#include "MacPlatform/CFStringText.h"
#include "MacPlatform/MacLoginSession.h"
#include "MacPlatform/MacNotifyService.h"
#include "MacPlatform/MacPowerAssertions.h"
#include "MacPlatform/SystemDictionaryBridging.h"
#include "MacPlatformTests/Support/FoundationForTests.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <CoreGraphics/CoreGraphics.h>
#import <Foundation/Foundation.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace halcyra {
namespace {

using platform::BooleanValue;
using platform::Dictionary;
using platform::NumberValue;
using platform::OtherValue;

class MacPowerAssertionsTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::prepareFoundationForTests(); }

    sim::SimPowerAssertions& system = sim::SimulatedWorld::current().powerAssertions();
    platform::MacPowerAssertions port;
};

using Assertions = platform::PowerAssertions;
using Assertion = sim::SimPowerAssertions::Assertion;

TEST_F(MacPowerAssertionsTest, TakesTheNamedAssertionFromTheSystemAndGivesItBack) {
    Assertions::AssertionID assertionID = 0;
    ASSERT_EQ(
        port.createAssertionWithName(Assertions::preventUserIdleDisplaySleep, Assertions::levelOn,
                                     "Halcyra keeping Mac Virtual Display active", assertionID),
        Assertions::success);
    EXPECT_NE(assertionID, 0u);
    EXPECT_EQ(system.heldAssertions(),
              (std::vector<Assertion>{{assertionID, "PreventUserIdleDisplaySleep", 255,
                                       "Halcyra keeping Mac Virtual Display active"}}));

    EXPECT_EQ(port.releaseAssertion(assertionID), Assertions::success);
    EXPECT_TRUE(system.heldAssertions().empty());
    // The system no longer knows it.
    EXPECT_EQ(port.releaseAssertion(assertionID), Assertions::errorBadArgument);
}

TEST_F(MacPowerAssertionsTest, ARefusedAssertionReportsTheSystemsStatusAndNoIdentifier) {
    struct Case {
        const char* label;
        std::function<void(sim::SimPowerAssertions&)> setUp;
        std::string type;
        Assertions::Level level;
        std::string name;
        Assertions::Status expected;
        int systemCalls;
    };
    const std::string type = Assertions::preventUserIdleDisplaySleep;
    const std::vector<Case> cases = {
        {"not permitted", [](auto& s) { s.failNextCreate(Assertions::errorNotPermitted); }, type,
         Assertions::levelOn, "name", Assertions::errorNotPermitted, 1},
        {"no memory", [](auto& s) { s.failNextCreate(Assertions::errorNoMemory); }, type,
         Assertions::levelOn, "name", Assertions::errorNoMemory, 1},
        {"unknown type", [](auto&) {}, "PreventEverything", Assertions::levelOn, "name",
         Assertions::errorBadArgument, 1},
        {"unknown level", [](auto&) {}, type, 7, "name", Assertions::errorBadArgument, 1},
        // No string can be made of it, so the system is not asked.
        {"name not UTF-8", [](auto&) {}, type, Assertions::levelOn, "caf\xe9",
         Assertions::errorBadArgument, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.setUp(system);
        const int callsBefore = system.createCallCount();
        Assertions::AssertionID assertionID = 77;
        EXPECT_EQ(port.createAssertionWithName(c.type, c.level, c.name, assertionID), c.expected);
        EXPECT_EQ(assertionID, 77u);
        EXPECT_TRUE(system.heldAssertions().empty());
        EXPECT_EQ(system.createCallCount() - callsBefore, c.systemCalls);
    }
}

TEST_F(MacPowerAssertionsTest, AFailedReleaseReportsTheStatusAndTheSystemKeepsTheAssertion) {
    Assertions::AssertionID assertionID = 0;
    ASSERT_EQ(port.createAssertionWithName(Assertions::preventUserIdleDisplaySleep,
                                           Assertions::levelOn, "name", assertionID),
              Assertions::success);
    system.failNextRelease(Assertions::errorNotPermitted);

    EXPECT_EQ(port.releaseAssertion(assertionID), Assertions::errorNotPermitted);
    EXPECT_EQ(system.heldAssertions().size(), 1u);
    EXPECT_EQ(port.releaseAssertion(assertionID), Assertions::success);
    EXPECT_TRUE(system.heldAssertions().empty());
}

class MacLoginSessionTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::prepareFoundationForTests(); }

    sim::SimLoginSession& system = sim::SimulatedWorld::current().loginSession();
    platform::MacLoginSession port;
};

TEST_F(MacLoginSessionTest, ReadsEveryKindOfValueAsTheSystemHoldsIt) {
    // Booleans and the integers 0 and 1 must stay apart, and so must 1 and 1.0.
    const Dictionary session = {
        {"kCGSSessionOnConsoleKey", BooleanValue{true}},
        {"CGSSessionScreenIsLocked", BooleanValue{false}},
        {"zero", NumberValue{std::int64_t{0}}},
        {"one", NumberValue{std::int64_t{1}}},
        {"negative", NumberValue{std::int64_t{-3}}},
        {"kCGSSessionUserIDKey", NumberValue{std::int64_t{501}}},
        {"large", NumberValue{std::int64_t{5000000000}}},
        {"half", NumberValue{0.5}},
        {"whole real", NumberValue{1.0}},
        {"kCGSSessionUserNameKey", OtherValue{"string"}},
        {"data", OtherValue{"data"}},
        {"array", OtherValue{"array"}},
        {"dictionary", OtherValue{"dictionary"}},
        {"date", OtherValue{"date"}},
    };
    system.setDictionary(session);

    EXPECT_EQ(port.copyCurrentDictionary(), session);
}

TEST_F(MacLoginSessionTest, NoSessionDictionaryReadsAsNothingAndAnEmptyOneAsEmpty) {
    system.setDictionary(std::nullopt);
    EXPECT_EQ(port.copyCurrentDictionary(), std::nullopt);

    system.setDictionary(Dictionary{});
    EXPECT_EQ(port.copyCurrentDictionary(), Dictionary{});
}

TEST_F(MacLoginSessionTest, ReadsOnlyADictionaryKeyedByText) {
    // The objects are autoreleased.
    @autoreleasepool {
        struct Case {
            const char* label;
            id object;
            std::optional<Dictionary> expected;
        };
        NSNumber* yes = [NSNumber numberWithBool:YES];
        NSNumber* no = [NSNumber numberWithBool:NO];
        const std::vector<Case> cases = {
            {"null", nil, std::nullopt},
            {"an array", @[ @"kCGSSessionOnConsoleKey" ], std::nullopt},
            {"a string", @"kCGSSessionOnConsoleKey", std::nullopt},
            {"a number key", @{[NSNumber numberWithInt:1] : yes}, std::nullopt},
            {"one key of many not text",
             @{@"kCGSSessionOnConsoleKey" : yes, [NSNumber numberWithInt:2] : no}, std::nullopt},
            {"values beyond the entries' kinds", @{
                 @"null" : [NSNull null],
                 @"nested" : @{@"CGSSessionScreenIsLocked" : yes},
                 @"beyond the signed range" : [NSNumber numberWithUnsignedLongLong:UINT64_MAX],
             },
             Dictionary{{"null", OtherValue{"null"}},
                        {"nested", OtherValue{"dictionary"}},
                        {"beyond the signed range", NumberValue{18446744073709551615.0}}}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            EXPECT_EQ(platform::dictionaryFromObject(c.object), c.expected);
        }
    }
}

TEST_F(MacLoginSessionTest, TheLockStateFollowsTheSessionTheSystemReports) {
    struct Case {
        const char* label;
        std::function<void(sim::SimLoginSession&)> change;
        bool locked;
    };
    const std::vector<Case> cases = {
        {"unlocked on the console", [](auto&) {}, false},
        {"screen locked", [](auto& s) { s.lockScreen(); }, true},
        {"locked, then unlocked",
         [](auto& s) {
             s.lockScreen();
             s.unlockScreen();
         },
         false},
        {"switched away from the console",
         [](auto& s) { s.setEntry(platform::LoginSession::onConsoleKey, BooleanValue{false}); },
         true},
        {"no session dictionary", [](auto& s) { s.setDictionary(std::nullopt); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        system.setDictionary(sim::SimLoginSession::unlockedConsoleSession());
        c.change(system);
        EXPECT_EQ(ScreenLockMonitor::queryCurrentSessionLocked(port), c.locked);
    }
}

// On a Mac this reads the SDK's own constant: the core looks the entry up by the port's text.
TEST_F(MacLoginSessionTest, TheConsoleKeyIsTheSystemsOwn) {
    EXPECT_EQ(platform::textOfCFString(kCGSessionOnConsoleKey),
              std::string(platform::LoginSession::onConsoleKey));
}

class MacNotifyServiceTest : public ::testing::Test {
protected:
    using Status = platform::NotifyService::Status;

    void SetUp() override { testsupport::prepareFoundationForTests(); }

    // Waits for a handler to signal; never for ever.
    static bool signalled(dispatch::Semaphore& semaphore) { return semaphore.waitFor(10.0); }

    sim::SimNotifyService& system = sim::SimulatedWorld::current().notifyService();
    platform::MacNotifyService service;
    dispatch::SerialQueue queue{"com.quorvel.Halcyra.test.notify"};
};

constexpr const char* deviceGeneration = "com.quorvel.test.device-generation";

TEST_F(MacNotifyServiceTest, DeliversEachPostOnOurQueueWithItsTokenAndReadsTheState) {
    struct Delivery {
        int token;
        bool onOurQueue;
    };
    std::vector<Delivery> deliveries; // on `queue` only
    dispatch::Semaphore delivered;
    int token = 0;
    ASSERT_EQ(service.registerDispatch(deviceGeneration, token, queue,
                                       [&](int received) {
                                           deliveries.push_back({received, queue.isCurrent()});
                                           delivered.signal();
                                       }),
              platform::NotifyService::statusOK);
    EXPECT_EQ(system.registrationCount(deviceGeneration), 1u);

    // The headset world posts in the system; our own post goes through the port.
    system.post(deviceGeneration);
    ASSERT_TRUE(signalled(delivered));
    EXPECT_EQ(service.post(deviceGeneration), platform::NotifyService::statusOK);
    ASSERT_TRUE(signalled(delivered));
    queue.sync([&] {
        ASSERT_EQ(deliveries.size(), 2u);
        for (const auto& delivery : deliveries) {
            EXPECT_EQ(delivery.token, token);
            EXPECT_TRUE(delivery.onOurQueue);
        }
    });

    std::uint64_t state = 0;
    EXPECT_EQ(service.getState(token, state), platform::NotifyService::statusOK);
    EXPECT_EQ(state, 2u);
    system.setState(deviceGeneration, 0x1'0000'0042);
    EXPECT_EQ(service.getState(token, state), platform::NotifyService::statusOK);
    EXPECT_EQ(state, 0x1'0000'0042u);
}

TEST_F(MacNotifyServiceTest, ARefusedRegistrationReportsTheServicesStatusAndNoToken) {
    struct Case {
        const char* label;
        std::string name;
        bool withHandler;
        std::optional<Status> injected;
        Status expected;
    };
    const std::vector<Case> cases = {
        {"failing name", deviceGeneration, true, platform::NotifyService::statusFailed,
         platform::NotifyService::statusFailed},
        {"empty name", "", true, std::nullopt, platform::NotifyService::statusInvalidName},
        {"no handler", deviceGeneration, false, std::nullopt,
         platform::NotifyService::statusFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        system.setRegistrationFailure(deviceGeneration, c.injected);
        int token = -7;
        platform::NotifyService::Handler handler;
        if (c.withHandler) {
            handler = [](int) { ADD_FAILURE() << "a refused registration delivered"; };
        }
        EXPECT_EQ(service.registerDispatch(c.name, token, queue, handler), c.expected);
        EXPECT_EQ(token, -7);
        EXPECT_EQ(system.registrationCount(c.name), 0u);
    }
    system.post(deviceGeneration);
    queue.drain();
}

TEST_F(MacNotifyServiceTest, AnUnknownOrCancelledTokenIsInvalid) {
    int token = 0;
    ASSERT_EQ(service.registerDispatch(deviceGeneration, token, queue, [](int) {}),
              platform::NotifyService::statusOK);
    ASSERT_EQ(service.cancel(token), platform::NotifyService::statusOK);
    EXPECT_EQ(system.registrationCount(deviceGeneration), 0u);

    for (const int invalid : {token, token + 1000, -1}) {
        SCOPED_TRACE(invalid);
        std::uint64_t state = 99;
        EXPECT_EQ(service.getState(invalid, state), platform::NotifyService::statusInvalidToken);
        EXPECT_EQ(state, 99u);
        EXPECT_EQ(service.cancel(invalid), platform::NotifyService::statusInvalidToken);
    }
}

// The service has queued the delivery on our queue, which is busy; then the token is cancelled.
TEST_F(MacNotifyServiceTest, ADeliveryStillWaitingInOurQueueWhenCancelledIsDropped) {
    dispatch::Semaphore busy;
    dispatch::Semaphore release;
    queue.async([&] {
        busy.signal();
        release.wait();
    });
    ASSERT_TRUE(signalled(busy));
    std::atomic<int> cancelledHeard{0};
    int cancelledToken = 0;
    ASSERT_EQ(service.registerDispatch(deviceGeneration, cancelledToken, queue,
                                       [&](int) { ++cancelledHeard; }),
              platform::NotifyService::statusOK);
    // Registered later, so the service hands it the post after the first one: once this one
    // heard it, the first delivery has been queued on our queue.
    dispatch::SerialQueue other("com.quorvel.Halcyra.test.notify.other");
    dispatch::Semaphore otherHeard;
    int otherToken = 0;
    ASSERT_EQ(service.registerDispatch(deviceGeneration, otherToken, other,
                                       [&](int) { otherHeard.signal(); }),
              platform::NotifyService::statusOK);

    system.post(deviceGeneration);
    ASSERT_TRUE(signalled(otherHeard));
    EXPECT_EQ(service.cancel(cancelledToken), platform::NotifyService::statusOK);
    release.signal();
    queue.drain();

    EXPECT_EQ(cancelledHeard, 0);
    EXPECT_EQ(service.cancel(otherToken), platform::NotifyService::statusOK);
}

// The headset world posts on threads of its own while the bridge cancels. Once cancel returns,
// no handler may run and nothing freed may be touched: each round's queue and the cell its
// handler counts into are destroyed right after the cancel.
TEST_F(MacNotifyServiceTest, CancellingWhileAnotherThreadPostsNeverReachesTheCancelledHandler) {
    // Posts until the case ends, however it ends.
    struct Poster {
        explicit Poster(sim::SimNotifyService& service)
            : thread([this, &service] {
                  while (posting) {
                      service.post(deviceGeneration);
                      // A pause, or the service's lock would hardly ever be free for anyone else.
                      std::this_thread::sleep_for(std::chrono::microseconds(20));
                  }
              }) {}
        ~Poster() {
            posting = false;
            thread.join();
        }
        std::atomic<bool> posting{true};
        std::thread thread;
    };
    std::optional<Poster> poster(std::in_place, system);
    std::atomic<int> lateDeliveries{0};
    for (int round = 0; round < 100; ++round) {
        auto roundQueue = std::make_unique<dispatch::SerialQueue>("com.quorvel.test.round");
        auto heard = std::make_unique<std::atomic<int>>(0);
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        int token = 0;
        ASSERT_EQ(service.registerDispatch(deviceGeneration, token, *roundQueue,
                                           [&lateDeliveries, cancelled, cell = heard.get()](int) {
                                               if (*cancelled) {
                                                   ++lateDeliveries;
                                               }
                                               ++*cell;
                                           }),
                  platform::NotifyService::statusOK);
        // Until deliveries flow, so that the cancel really meets one.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (heard->load() == 0 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::yield();
        }
        ASSERT_GT(heard->load(), 0) << "round " << round;
        ASSERT_EQ(service.cancel(token), platform::NotifyService::statusOK);
        *cancelled = true;
        roundQueue.reset();
        heard.reset();
    }
    poster.reset();
    EXPECT_EQ(lateDeliveries, 0);
    EXPECT_EQ(system.registrationCount(deviceGeneration), 0u);
}

TEST_F(MacNotifyServiceTest, AHandlerMayCancelItsOwnToken) {
    dispatch::Semaphore done;
    std::optional<Status> cancelStatus;
    int token = 0;
    ASSERT_EQ(service.registerDispatch(deviceGeneration, token, queue,
                                       [&](int received) {
                                           cancelStatus = service.cancel(received);
                                           done.signal();
                                       }),
              platform::NotifyService::statusOK);
    system.post(deviceGeneration);
    ASSERT_TRUE(signalled(done));
    queue.sync([&] { EXPECT_EQ(cancelStatus, platform::NotifyService::statusOK); });
    EXPECT_EQ(system.registrationCount(deviceGeneration), 0u);
}

TEST_F(MacNotifyServiceTest, DestroyingTheServiceCancelsWhatItRegistered) {
    auto owned = std::make_unique<platform::MacNotifyService>();
    int token = 0;
    ASSERT_EQ(owned->registerDispatch(deviceGeneration, token, queue, [](int) {}),
              platform::NotifyService::statusOK);
    owned.reset();
    EXPECT_EQ(system.registrationCount(deviceGeneration), 0u);
}

} // namespace
} // namespace halcyra
