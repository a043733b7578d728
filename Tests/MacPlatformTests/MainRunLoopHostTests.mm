#include "Dispatch/MainQueue.h"
#include "Dispatch/MainThreadTimer.h"
#include "Dispatch/RunLoop.h"
#include "MacPlatform/MainRunLoopHost.h"
#include "MacPlatformTests/Support/FoundationForTests.h"

#import <Foundation/Foundation.h>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Keeps the host's run loop waiting for input between our wake-ups.
@interface HalcyraKeepAlive : NSObject
- (void)tick:(NSTimer*)timer;
@end
@implementation HalcyraKeepAlive
- (void)tick:(NSTimer*)timer {
    (void)timer;
}
@end

namespace halcyra {
namespace {

// The application's run loop in one mode, as AppKit runs it: the default mode normally, the
// event-tracking mode while the status menu is open, the modal-panel mode while an alert runs.
class MainRunLoopHostInMode : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        testsupport::prepareFoundationForTests();
        ASSERT_TRUE(dispatch::MainQueue::isMainThread());
    }
    void TearDown() override {
        platform::MainRunLoopHost::uninstall();
        dispatch::RunLoop::main().discardAll();
    }

    // Runs the host's run loop in `mode` until `done` holds; the limit only guards against a
    // hang, it measures nothing.
    static void runIn(const char* modeName, const std::function<bool()>& done) {
        @autoreleasepool {
            NSString* mode = [NSString stringWithUTF8String:modeName];
            HalcyraKeepAlive* keepAlive = [[[HalcyraKeepAlive alloc] init] autorelease];
            NSTimer* tick = [NSTimer timerWithTimeInterval:0.5
                                                    target:keepAlive
                                                  selector:@selector(tick:)
                                                  userInfo:nil
                                                   repeats:YES];
            [[NSRunLoop currentRunLoop] addTimer:tick forMode:mode];
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!done() && std::chrono::steady_clock::now() < limit) {
                @autoreleasepool {
                    [[NSRunLoop currentRunLoop] runMode:mode
                                             beforeDate:[NSDate dateWithTimeIntervalSinceNow:0.1]];
                }
            }
            [tick invalidate];
        }
    }
};

TEST_P(MainRunLoopHostInMode, RunsMainQueueTasksAndTimersInOrderOnTheMainThread) {
    std::mutex mutex;
    std::vector<int> order;
    bool allOnMain = true;
    auto record = [&](int step) {
        std::lock_guard lock(mutex);
        order.push_back(step);
        allOnMain = allOnMain && dispatch::MainQueue::isMainThread();
    };

    auto& main = dispatch::MainQueue::shared();
    main.async([&] { record(1); }); // before the host is there
    platform::MainRunLoopHost::install();
    main.async([&] { record(2); });
    std::thread other([&] { main.async([&] { record(3); }); });
    other.join();
    main.asyncAfter(0.05, [&] { record(4); });
    const auto timer = dispatch::MainThreadTimer::scheduledTimer(0.1, [&] { record(5); });
    runIn(GetParam(), [&] {
        std::lock_guard lock(mutex);
        return order.size() == 5;
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(allOnMain);
}

TEST_P(MainRunLoopHostInMode, WorkFromAnotherThreadWakesTheLoopWhileItWaits) {
    platform::MainRunLoopHost::install();
    std::mutex mutex;
    std::vector<std::string> seen;
    // Posted only once the loop is waiting in the mode, so only the wake-up can reach it.
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dispatch::MainQueue::shared().async([&] {
            std::lock_guard lock(mutex);
            seen.push_back("now");
        });
        dispatch::MainQueue::shared().asyncAfter(0.05, [&] {
            std::lock_guard lock(mutex);
            seen.push_back("later");
        });
    });
    runIn(GetParam(), [&] {
        std::lock_guard lock(mutex);
        return seen.size() == 2;
    });
    other.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"now", "later"}));
}

TEST_P(MainRunLoopHostInMode, ATaskThatThrowsStopsThereAndTheTasksBehindItStillRun) {
    platform::MainRunLoopHost::install();
    std::vector<int> ran;
    dispatch::MainQueue::shared().async([&] {
        ran.push_back(1);
        throw std::runtime_error("task failed");
    });
    dispatch::MainQueue::shared().async([&] { ran.push_back(2); });
    runIn(GetParam(), [&] { return ran.size() == 2; });
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

INSTANTIATE_TEST_SUITE_P(Modes, MainRunLoopHostInMode,
                         ::testing::Values("NSDefaultRunLoopMode", "NSEventTrackingRunLoopMode",
                                           "NSModalPanelRunLoopMode"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(2, name.size() - 2 - 11); // Default, ...
                         });

// A timer's callback that opens a modal alert runs the run loop again, in another mode, from
// inside the host's own timer. That timer must not fire again in there, and delayed work that
// comes due meanwhile still runs inside the nested loop, although nothing new woke the host.
TEST_F(MainRunLoopHostInMode, DelayedWorkRunsInsideANestedLoopThatATimerOpens) {
    platform::MainRunLoopHost::install();
    int opened = 0;
    bool nested = false;
    bool laterRan = false;
    bool laterRanNested = false;
    const auto later = dispatch::MainThreadTimer::scheduledTimer(0.2, [&] {
        laterRan = true;
        laterRanNested = nested;
    });
    const auto alert = dispatch::MainThreadTimer::scheduledTimer(0.05, [&] {
        ++opened;
        nested = true;
        runIn("NSModalPanelRunLoopMode", [&] { return laterRan; });
        nested = false;
    });
    runIn("NSDefaultRunLoopMode", [&] { return opened > 0 && !nested; });
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(laterRan);
    EXPECT_TRUE(laterRanNested);
}

} // namespace
} // namespace halcyra
