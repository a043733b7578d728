#include "Dispatch/RunLoop.h"
#include "MacPlatform/MacNotificationCenter.h"
#include "MacPlatformTests/Support/FoundationForTests.h"
#include "Support/StandInOnRuntime.h"

#import <Foundation/Foundation.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A center that only records how observers were added, standing in for the distributed center
// (whose daemon this machine does not run) and delivering when the test says.
@interface HalcyraRecordingCenter : NSObject {
@public
    std::vector<std::pair<std::string, long>>* added_; // name, suspension behaviour (-1: none)
    NSMutableArray* observers_;
}
@end
@implementation HalcyraRecordingCenter
- (instancetype)init {
    if ((self = [super init]) != nil) {
        added_ = new std::vector<std::pair<std::string, long>>();
        observers_ = [[NSMutableArray alloc] init];
    }
    return self;
}
- (void)dealloc {
    delete added_;
    [observers_ release];
    [super dealloc];
}
- (void)addObserver:(id)observer
              selector:(SEL)selector
                  name:(NSString*)name
                object:(id)object
    suspensionBehavior:(NSNotificationSuspensionBehavior)behavior {
    (void)selector;
    (void)object;
    added_->emplace_back([name UTF8String], static_cast<long>(behavior));
    [observers_ addObject:observer];
}
- (void)addObserver:(id)observer selector:(SEL)selector name:(NSString*)name object:(id)object {
    (void)selector;
    (void)object;
    added_->emplace_back([name UTF8String], -1);
    [observers_ addObject:observer];
}
- (void)removeObserver:(id)observer {
    [observers_ removeObject:observer];
}
- (void)deliver:(NSString*)name {
    NSNotification* notification = [NSNotification notificationWithName:name object:nil];
    for (id observer in [[observers_ copy] autorelease]) {
        [observer performSelector:@selector(receive:) withObject:notification];
    }
}
@end

namespace halcyra {
namespace {

using platform::MacNotificationCenter;
using Delivery = platform::NotificationCenter::Delivery;

class MacDefaultCenter : public ::testing::Test {
protected:
    void SetUp() override { testsupport::prepareFoundationForTests(); }
    void TearDown() override { dispatch::RunLoop::main().discardAll(); }

    MacNotificationCenter& center = MacNotificationCenter::defaultCenter();
};

TEST_F(MacDefaultCenter, DeliversTheObservedNameFromAnyPosterUntilRemoved) {
    std::vector<std::string> heard;
    const auto token = center.addObserver("HalcyraTestNotification", Delivery::postingThread,
                                          [&](const std::string& name) { heard.push_back(name); });
    @autoreleasepool {
        [[NSNotificationCenter defaultCenter] postNotificationName:@"HalcyraTestNotification"
                                                            object:@"any sender"];
    }
    center.post("HalcyraTestNotification");
    center.post("HalcyraOtherNotification");
    EXPECT_EQ(heard,
              (std::vector<std::string>{"HalcyraTestNotification", "HalcyraTestNotification"}));
    center.removeObserver(token);
    center.removeObserver(token);
    center.post("HalcyraTestNotification");
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(MacDefaultCenter, MainQueueDeliveryWaitsForTheLoopAndIsDroppedOnceRemoved) {
    int heard = 0;
    const auto token = center.addObserver("HalcyraQueuedNotification", Delivery::mainQueue,
                                          [&](const std::string&) { ++heard; });
    center.post("HalcyraQueuedNotification");
    EXPECT_EQ(heard, 0);
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard, 1);
    center.post("HalcyraQueuedNotification");
    center.removeObserver(token);
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard, 1);
}

// The framework posts on threads of its own while the bridge removes its observers. After
// removeObserver returns, no handler may start and nothing freed may be touched: each round's
// handler counts into a heap cell that is freed as soon as its observer is removed.
TEST_F(MacDefaultCenter, RemovingWhileAnotherThreadPostsNeverReachesTheRemovedObserver) {
    std::atomic<bool> posting{true};
    std::thread poster([&] {
        while (posting) {
            @autoreleasepool {
                [[NSNotificationCenter defaultCenter]
                    postNotificationName:@"HalcyraRacedNotification"
                                  object:nil];
            }
        }
    });
    for (int round = 0; round < 200; ++round) {
        auto* heard = new std::atomic<int>(0);
        const auto token = center.addObserver("HalcyraRacedNotification", Delivery::postingThread,
                                              [heard](const std::string&) { ++*heard; });
        // Until a delivery is under way, so that the removal really meets one.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (heard->load() == 0 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::yield();
        }
        center.removeObserver(token);
        delete heard;
    }
    posting = false;
    poster.join();
    EXPECT_EQ(center.observerCount("HalcyraRacedNotification"), 0u);
}

TEST_F(MacDefaultCenter, AHandlerThatThrowsOrRaisesStopsThereAndTheOthersStillHear) {
    const std::vector<std::pair<const char*, std::function<void()>>> failures = {
        {"C++ exception", [] { throw std::runtime_error("handler failed"); }},
        {"Objective-C exception",
         [] { [NSException raise:@"HalcyraTestException" format:@"handler failed"]; }},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.first);
        const auto fail = failure.second;
        int heard = 0;
        const auto failing =
            center.addObserver("HalcyraFailingNotification", Delivery::postingThread,
                               [fail](const std::string&) { fail(); });
        const auto listening =
            center.addObserver("HalcyraFailingNotification", Delivery::postingThread,
                               [&](const std::string&) { ++heard; });
        // Posted by Foundation itself: nothing may unwind into it.
        @autoreleasepool {
            [[NSNotificationCenter defaultCenter] postNotificationName:@"HalcyraFailingNotification"
                                                                object:nil];
        }
        center.post("HalcyraFailingNotification");
        EXPECT_EQ(heard, 2);
        center.removeObserver(failing);
        center.removeObserver(listening);
    }
}

// The lock monitor's names come through the distributed center, which holds and coalesces
// notifications while the application is not active, as a menu-bar agent mostly is.
TEST(MacDistributedCenter, ObserversAskForImmediateDeliveryAndHearWhatTheCenterDelivers) {
    testsupport::prepareFoundationForTests();
    @autoreleasepool {
        HalcyraRecordingCenter* recording = [[[HalcyraRecordingCenter alloc] init] autorelease];
        int locked = 0;
        {
            MacNotificationCenter distributed(recording, MacNotificationCenter::Kind::distributed);
            const auto first =
                distributed.addObserver("com.apple.screenIsLocked", Delivery::postingThread,
                                        [&](const std::string&) { ++locked; });
            const auto second = distributed.addObserver(
                "com.apple.screenIsUnlocked", Delivery::postingThread, [](const std::string&) {});
            const long immediately = NSNotificationSuspensionBehaviorDeliverImmediately;
            EXPECT_EQ(*recording->added_, (std::vector<std::pair<std::string, long>>{
                                              {"com.apple.screenIsLocked", immediately},
                                              {"com.apple.screenIsUnlocked", immediately}}));
            [recording deliver:@"com.apple.screenIsLocked"];
            EXPECT_EQ(locked, 1);
            distributed.removeObserver(first);
            distributed.removeObserver(second);
            [recording deliver:@"com.apple.screenIsLocked"];
            EXPECT_EQ(locked, 1);
        }
        // A port that goes away takes its receivers out of the center.
        EXPECT_EQ([recording->observers_ count], 0u);
    }
}

// The bridge listens in the center its runtime's framework posts in; either stand-in posts
// there when the world changes.
class FrameworkNotifications : public testsupport::StandInOnRuntime {};

TEST_P(FrameworkNotifications, TheStandInPostsDeviceChangesInItsRuntimesCenter) {
    std::atomic<int> devices{0};
    std::atomic<int> connections{0};
    auto& center = under().defaultCenter();
    const auto first =
        center.addObserver(sim::SidecarWorld::devicesChangedNotification, Delivery::postingThread,
                           [&](const std::string&) { ++devices; });
    const auto second =
        center.addObserver(sim::SidecarWorld::connectedDevicesChangedNotification,
                           Delivery::postingThread, [&](const std::string&) { ++connections; });
    const auto key =
        world.addDevice(sim::SimSidecarDevice::visionPro("0f8fad5b-d9cb-469f-a165-70867728950e"));
    world.setConnected(key, true);
    EXPECT_EQ(devices.load(), 1);
    EXPECT_EQ(connections.load(), 1);
    center.removeObserver(first);
    center.removeObserver(second);
}

HALCYRA_INSTANTIATE_ON_RUNTIMES(FrameworkNotifications);

} // namespace
} // namespace halcyra
