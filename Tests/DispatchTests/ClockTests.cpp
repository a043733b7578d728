#include "Dispatch/Clock.h"
#include "Dispatch/Semaphore.h"
#include "Dispatch/SerialQueue.h"
#include "ManualTime/ManualTime.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace halcyra::dispatch {
namespace {

using namespace std::chrono_literals;

// Safety net only: every wait below normally ends long before this.
constexpr double generousSeconds = 20.0;

// Every way to wait on a ManualClock for 5 seconds: the waiter blocks (and counts as a sleeper)
// until an advance reaches its deadline or, for a semaphore, a signal comes; nothing is waited
// in real time.
TEST(ManualClockTest, WaitsEndOnlyWhenAnAdvanceReachesThemOrASignalComes) {
    struct Case {
        const char* name;
        bool signalInstead;
        std::optional<bool> expected; // the wait's result, for semaphore waits
        std::optional<bool> (*wait)(const ManualClock& clock, Semaphore& semaphore);
    };
    const Case cases[] = {
        {"sleepFor", false, std::nullopt,
         [](const ManualClock& clock, Semaphore&) -> std::optional<bool> {
             clock.sleepFor(5.0);
             return std::nullopt;
         }},
        {"sleepUntil", false, std::nullopt,
         [](const ManualClock& clock, Semaphore&) -> std::optional<bool> {
             clock.sleepUntil(clock.now() + 5s);
             return std::nullopt;
         }},
        {"semaphore waitFor runs out", false, false,
         [](const ManualClock& clock, Semaphore& semaphore) -> std::optional<bool> {
             return semaphore.waitFor(clock, 5.0);
         }},
        {"semaphore wait with a deadline runs out", false, false,
         [](const ManualClock& clock, Semaphore& semaphore) -> std::optional<bool> {
             return semaphore.wait(clock, clock.now() + 5s);
         }},
        {"semaphore waitFor gets its signal", true, true,
         [](const ManualClock& clock, Semaphore& semaphore) -> std::optional<bool> {
             return semaphore.waitFor(clock, 5.0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto time = ManualTime::make();
        ManualClock& clock = *time->clock();
        Semaphore semaphore;
        std::atomic<bool> returned{false};
        std::optional<bool> result;
        std::thread waiter([&] {
            result = c.wait(clock, semaphore);
            returned = true;
        });
        ASSERT_TRUE(time->waitForSleepers(1, generousSeconds));
        clock.advance(4.999);
        EXPECT_FALSE(returned.load()) << "woke before its time";
        EXPECT_EQ(time->sleeperCount(), 1u);
        if (c.signalInstead) {
            semaphore.signal();
        } else {
            clock.advance(0.001);
        }
        waiter.join();
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(time->sleeperCount(), 0u);
    }
}

// Waits that need no waiting return at once and never count as sleepers.
TEST(ManualClockTest, WaitsWithNothingToWaitForReturnAtOnce) {
    const auto time = ManualTime::make();
    ManualClock& clock = *time->clock();
    clock.advance(10.0);
    for (const double seconds : {0.0, -3.0, std::nan("")}) {
        SCOPED_TRACE(seconds);
        clock.sleepFor(seconds);
        Semaphore empty;
        EXPECT_FALSE(empty.waitFor(clock, seconds));
        Semaphore signalled(1);
        EXPECT_TRUE(signalled.waitFor(clock, seconds));
    }
    clock.sleepUntil(clock.now());
    clock.sleepUntil(clock.now() - 1s);
    Semaphore signalled(1);
    EXPECT_TRUE(signalled.wait(clock, clock.now() - 1s)) << "a past deadline takes a signal";
    Semaphore empty;
    EXPECT_FALSE(empty.wait(clock, clock.now() - 1s));
    EXPECT_EQ(time->sleeperCount(), 0u);
    EXPECT_FALSE(time->waitForSleepers(1, 0.01));
}

TEST(ManualClockTest, CountsEverySleeperUntilItWakes) {
    const auto time = ManualTime::make();
    ManualClock& clock = *time->clock();
    Semaphore semaphore;
    std::vector<std::thread> threads;
    threads.emplace_back([&] { clock.sleepFor(1.0); });
    threads.emplace_back([&] { clock.sleepFor(2.0); });
    threads.emplace_back([&] { semaphore.waitFor(clock, 100.0); });
    ASSERT_TRUE(time->waitForSleepers(3, generousSeconds));
    EXPECT_EQ(time->sleeperCount(), 3u);
    // A sleeper stops counting when its wait ends, not when its thread gets to run again, so
    // a test stepping time never sees a woken worker as still asleep.
    semaphore.signal();
    EXPECT_EQ(time->sleeperCount(), 2u);
    threads[2].join();
    clock.advance(1.0);
    EXPECT_EQ(time->sleeperCount(), 1u);
    threads[0].join();
    clock.advance(1.0);
    EXPECT_EQ(time->sleeperCount(), 0u);
    threads[1].join();
}

// Quiet means nothing can happen before the next advance: a sleeper is waiting and no queue on
// the clock has a task ready, due or running (unless that task is itself asleep on the clock).
TEST(ManualClockTest, WaitForSleepersWaitsUntilEveryQueueIsQuiet) {
    const auto time = ManualTime::make();
    const auto clock = time->clock();
    SerialQueue queue("com.quorvel.Halcyra.test", clock);
    std::thread sleeper([&] { clock->sleepFor(10.0); });
    ASSERT_TRUE(time->waitForSleepers(1, generousSeconds));

    Semaphore gate;
    queue.async([&] { gate.wait(); }); // running, not on the clock
    EXPECT_FALSE(time->waitForSleepers(1, 0.05));
    gate.signal();
    EXPECT_TRUE(time->waitForSleepers(1, generousSeconds));

    queue.asyncAfter(1.0, [&] { gate.wait(); });
    clock->advance(1.0); // due at once, before the queue's thread wakes
    EXPECT_FALSE(time->waitForSleepers(1, 0.05));
    gate.signal();
    EXPECT_TRUE(time->waitForSleepers(1, generousSeconds));

    queue.async([&] { clock->sleepFor(1.0); }); // asleep on the clock: quiet
    EXPECT_TRUE(time->waitForSleepers(2, generousSeconds));
    clock->advance(1.0);
    queue.drain();

    // Work queued behind a task asleep on the clock cannot start before the next advance
    // either: quiet, and it runs once the sleep is over.
    std::atomic<int> ranBehind{0};
    queue.async([&] { clock->sleepFor(1.0); });
    queue.async([&] { ++ranBehind; });
    queue.asyncAfter(0.0, [&] { ++ranBehind; });
    EXPECT_TRUE(time->waitForSleepers(2, generousSeconds));
    EXPECT_EQ(ranBehind.load(), 0);
    clock->advance(1.0);
    queue.drain();
    EXPECT_EQ(ranBehind.load(), 2);
    EXPECT_TRUE(time->waitForSleepers(1, generousSeconds));

    clock->advance(7.0);
    sleeper.join();
    queue.drain();
}

// Letting time pass step by step needs the next moment anything on the clock is due for: a
// sleeper's deadline, a queue's delayed task or timer firing, whichever comes first.
TEST(ManualClockTest, NextDeadlineIsTheEarliestMomentAnythingOnTheClockIsDue) {
    const auto time = ManualTime::make();
    const auto clock = time->clock();
    const auto start = clock->now();
    EXPECT_EQ(time->nextDeadline(), std::nullopt);

    SerialQueue queue("com.quorvel.Halcyra.test", clock);
    queue.asyncAfter(4.0, [] {});
    const auto timer = queue.scheduleTimer(3.0, 3.0, [] {});
    std::thread sleeper([&] { clock->sleepFor(5.0); });
    ASSERT_TRUE(time->waitForSleepers(1, generousSeconds));

    const struct {
        double advanceTo;
        double next;
    } steps[] = {{0.0, 3.0}, {3.0, 4.0}, {4.0, 5.0}, {5.0, 6.0}, {6.5, 9.0}};
    for (const auto& step : steps) {
        clock->advance(start + secondsToDuration(step.advanceTo) - clock->now());
        ASSERT_TRUE(time->waitForSleepers(0, generousSeconds));
        EXPECT_EQ(time->nextDeadline(), start + secondsToDuration(step.next))
            << "at " << step.advanceTo;
    }
    sleeper.join();
    timer->cancel();
    EXPECT_EQ(time->nextDeadline(), std::nullopt) << "nothing left on the clock";
}

// Work that starts after the mark (and may have scheduled something before the step's end)
// voids it, even once that work is over: the caller looks again instead of stepping past it.
TEST(ManualClockTest, AdvanceIfQuietMovesOnlyWhenNoWorkStartedSinceTheMark) {
    const auto time = ManualTime::make();
    const auto clock = time->clock();
    const auto start = clock->now();
    SerialQueue queue("com.quorvel.Halcyra.test", clock);
    ASSERT_TRUE(time->waitForSleepers(0, generousSeconds));
    const auto mark = time->quietMark();
    ASSERT_TRUE(mark.has_value());

    queue.async([] {});
    queue.drain();
    ASSERT_TRUE(time->waitForSleepers(0, generousSeconds));
    EXPECT_FALSE(time->advanceIfQuiet(1s, *mark));
    EXPECT_EQ(clock->now(), start);

    Semaphore gate;
    queue.async([&] { gate.wait(); });
    EXPECT_FALSE(time->quietMark().has_value()) << "a task is at work";
    gate.signal();
    queue.drain();
    ASSERT_TRUE(time->waitForSleepers(0, generousSeconds));
    const auto fresh = time->quietMark();
    ASSERT_TRUE(fresh.has_value());
    EXPECT_TRUE(time->advanceIfQuiet(1s, *fresh));
    EXPECT_EQ(clock->now(), start + 1s);
}

TEST(ManualClockTest, AdvanceMovesBothViewsAndJumpWallOnlyTheWall) {
    const auto wallStart = std::chrono::system_clock::time_point{std::chrono::hours(24 * 365 * 50)};
    const auto time = ManualTime::make(wallStart);
    ManualClock& clock = *time->clock();
    const auto steadyStart = clock.now();
    const struct {
        const char* name;
        void (*move)(ManualClock& clock);
        Clock::duration steady; // totals since the start
        Clock::duration wall;
    } steps[] = {
        {"advance", [](ManualClock& c) { c.advance(3.0); }, 3s, 3s},
        {"advance by a duration", [](ManualClock& c) { c.advance(500ms); }, 3500ms, 3500ms},
        {"backwards advance moves nothing", [](ManualClock& c) { c.advance(-10.0); }, 3500ms,
         3500ms},
        {"wall jumps back", [](ManualClock& c) { c.jumpWall(-1h); }, 3500ms, 3500ms - 1h},
        {"wall jumps forward", [](ManualClock& c) { c.jumpWall(2h); }, 3500ms, 3500ms + 1h},
    };
    for (const auto& step : steps) {
        step.move(clock);
        EXPECT_EQ(clock.now() - steadyStart, step.steady) << step.name;
        EXPECT_EQ(clock.wallNow() - wallStart, step.wall) << step.name;
    }
}

// Once a follower is gone, its `moved` is not running and never runs again, so it may refer to
// its owner directly.
TEST(ManualClockTest, DroppingAFollowerWaitsForItsRunningCall) {
    const auto time = ManualTime::make();
    const auto clock = time->clock();
    Semaphore entered;
    Semaphore gate;
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};
    auto follower = clock->follow(ClockFollower::Kind::mainLoop,
                                  [&] {
                                      if (++calls == 1) {
                                          entered.signal();
                                          gate.wait();
                                          finished = true;
                                      }
                                  },
                                  {});
    std::thread advancer([&] { clock->advance(1.0); });
    ASSERT_TRUE(entered.waitFor(generousSeconds));
    std::optional<bool> finishedWhenDropped;
    std::thread dropper([&] {
        follower.reset();
        finishedWhenDropped = finished.load();
    });
    // Lets the drop meet the running call; no assertion depends on this delay.
    std::this_thread::sleep_for(10ms);
    gate.signal();
    dropper.join();
    advancer.join();
    EXPECT_EQ(finishedWhenDropped, std::optional<bool>(true));
    clock->advance(1.0);
    EXPECT_EQ(calls.load(), 1);
}

TEST(ManualClockTest, AFollowerMayDropItselfAndOthersWhenMoved) {
    const auto time = ManualTime::make();
    const auto clock = time->clock();
    int selfCalls = 0;
    int otherCalls = 0;
    std::unique_ptr<ClockFollower> self;
    std::unique_ptr<ClockFollower> other;
    self = clock->follow(ClockFollower::Kind::mainLoop,
                         [&] {
                             ++selfCalls;
                             self.reset();
                             other.reset();
                         },
                         {});
    other = clock->follow(ClockFollower::Kind::mainLoop, [&] { ++otherCalls; }, {});
    clock->advance(1.0);
    clock->advance(1.0);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(otherCalls, 0) << "dropped before its turn, yet it ran";
}

// A follower that goes takes back what it reported, so a queue or loop that leaves the clock
// does not hold off its rest for ever.
TEST(ManualClockTest, AFollowerThatGoesTakesBackWhatItReported) {
    const auto time = ManualTime::make();
    const auto clock = time->clock();
    for (const bool ready : {false, true}) {
        SCOPED_TRACE(ready ? "ready" : "busy");
        auto follower = clock->follow(ClockFollower::Kind::serialQueue, [] {}, {});
        if (ready) {
            follower->setReady(true);
        } else {
            follower->setBusy(true);
        }
        EXPECT_FALSE(time->quietMark().has_value());
        follower.reset();
        EXPECT_TRUE(time->waitForSleepers(0, 0));
    }
}

TEST(ClockTest, TheSystemClockIsOneSharedRealClock) {
    const auto clock = Clock::system();
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock, Clock::system());
    EXPECT_NE(dynamic_cast<SteadyClock*>(clock.get()), nullptr);
    // Real time moves by itself: nothing on it follows it or reports to it.
    EXPECT_TRUE(clock->movesByItself());
    EXPECT_EQ(clock->follow(ClockFollower::Kind::serialQueue, [] {}, {}), nullptr);
    const auto before = clock->now();
    clock->sleepFor(0.001);
    clock->sleepFor(-1.0);
    clock->sleepFor(std::nan(""));
    EXPECT_GE(clock->now() - before, 1ms);
    Semaphore empty;
    EXPECT_FALSE(empty.waitFor(*clock, 0.001));
    Semaphore signalled(1);
    EXPECT_TRUE(signalled.wait(*clock, clock->now() - 1h));
}

} // namespace
} // namespace halcyra::dispatch
