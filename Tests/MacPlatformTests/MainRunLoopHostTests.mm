#include "Dispatch/MainQueue.h"
#include "Dispatch/MainThreadTimer.h"
#include "Dispatch/RunLoop.h"
#include "MacPlatform/MainRunLoopHost.h"
#include "MacPlatformTests/Support/FoundationForTests.h"

#import <Foundation/Foundation.h>
#include <gtest/gtest.h>
#include <mutex>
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

TEST(MainRunLoopHost, NSRunLoopRunsMainQueueTasksAndTimersInOrderOnTheMainThread) {
    testsupport::prepareFoundationForTests();
    ASSERT_TRUE(dispatch::MainQueue::isMainThread());
    std::mutex mutex;
    std::vector<int> order;
    bool allOnMain = true;
    auto record = [&](int step) {
        std::lock_guard lock(mutex);
        order.push_back(step);
        allOnMain = allOnMain && dispatch::MainQueue::isMainThread();
    };
    auto done = [&] {
        std::lock_guard lock(mutex);
        return order.size() == 5;
    };

    auto& main = dispatch::MainQueue::shared();
    main.async([&] { record(1); }); // before the host is there
    platform::MainRunLoopHost::install();
    main.async([&] { record(2); });
    std::thread other([&] { main.async([&] { record(3); }); });
    other.join();
    main.asyncAfter(0.05, [&] { record(4); });
    const auto timer = dispatch::MainThreadTimer::scheduledTimer(0.1, [&] { record(5); });

    @autoreleasepool {
        HalcyraKeepAlive* keepAlive = [[[HalcyraKeepAlive alloc] init] autorelease];
        NSTimer* tick = [NSTimer scheduledTimerWithTimeInterval:0.5
                                                         target:keepAlive
                                                       selector:@selector(tick:)
                                                       userInfo:nil
                                                        repeats:YES];
        // Only a guard against a hang, not a measure of speed.
        for (int round = 0; round < 600 && !done(); ++round) {
            [[NSRunLoop currentRunLoop] runMode:NSDefaultRunLoopMode
                                     beforeDate:[NSDate dateWithTimeIntervalSinceNow:0.1]];
        }
        [tick invalidate];
    }
    platform::MainRunLoopHost::uninstall();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(allOnMain);
}

} // namespace
} // namespace halcyra
