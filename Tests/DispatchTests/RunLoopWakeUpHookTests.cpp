#include "Dispatch/MainQueue.h"
#include "Dispatch/RunLoop.h"
#include "ManualTime/ManualTime.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace halcyra::dispatch {
namespace {

// A host event loop learns of every piece of work added, from any thread, and when the next
// delayed one comes due, so it can drive the main loop without polling.
TEST(RunLoopWakeUpHook, WakesTheHostForEveryAdditionAndTellsTheNextDueTime) {
    auto& loop = RunLoop::main();
    auto clock = ManualTime::make()->clock();
    loop.setClock(clock);
    std::atomic<int> wakeUps{0};
    loop.setWakeUpHook([&] { ++wakeUps; });
    EXPECT_EQ(loop.nextDueTime(), std::nullopt);

    MainQueue::shared().async([] {});
    EXPECT_EQ(wakeUps.load(), 1);
    std::thread other([] { MainQueue::shared().asyncAfter(2.0, [] {}); });
    other.join();
    EXPECT_EQ(wakeUps.load(), 2);
    const auto due = loop.nextDueTime();
    ASSERT_TRUE(due);
    EXPECT_EQ(*due - clock->now(), std::chrono::seconds(2));
    const auto token = loop.performAfter(std::chrono::seconds(1), [] {});
    EXPECT_EQ(loop.nextDueTime(), clock->now() + std::chrono::seconds(1));
    EXPECT_EQ(wakeUps.load(), 3);
    // Time moving on may make work due, so it wakes the host too.
    clock->advance(0.5);
    EXPECT_EQ(wakeUps.load(), 4);
    EXPECT_TRUE(loop.cancelPerform(token));
    EXPECT_EQ(*loop.nextDueTime(), *due);

    loop.setWakeUpHook({});
    MainQueue::shared().async([] {});
    EXPECT_EQ(wakeUps.load(), 4);
    loop.discardAll();
    loop.setClock(nullptr);
}

} // namespace
} // namespace halcyra::dispatch
