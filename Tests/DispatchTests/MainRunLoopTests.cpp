/*
 * Drives the process-wide main run loop with tasks from the main queue and with main-thread
 * timers, mostly on a manual clock so that long delays pass instantly. The fixture installs a
 * fresh manual clock before each of its tests, then drops leftover work and the clock again, which
 * keeps tests apart inside one process. Work is posted first and runs only once the test's own
 * thread drives the loop. Of the driving calls, runFor moves the manual clock itself, while
 * runUntil and runUntilIdle leave it where it is. The final test goes without the fixture and runs
 * on real time.
 */
#include "Dispatch/MainQueue.h"
#include "Dispatch/MainThreadTimer.h"
#include "Dispatch/RunLoop.h"
#include "Dispatch/Semaphore.h"
#include "ManualTime/ManualTime.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace halcyra::dispatch {
namespace {

using namespace std::chrono_literals;

// Real-time limit in seconds for waits that are expected to succeed; their condition normally ends
// them, so the size matters only when a test fails.
constexpr double generousSeconds = 20.0;

// The main loop is process-wide; ctest gives every test a process of its own, and the fixture
// still leaves the loop as it found it for runs of the whole program at once.
class MainRunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, which could do nothing useful
        // on a thread that may not drive the loop.
        ASSERT_TRUE(MainQueue::isMainThread());
        time = ManualTime::make();
        clock = time->clock();
        RunLoop::main().setClock(clock);
        start = clock->now();
    }
    void TearDown() override {
        // Pending blocks hold references to locals of the test that just ended, so they have to go
        // before any later test drives the loop again.
        RunLoop::main().discardAll();
        RunLoop::main().setClock(nullptr);
    }

    // Manual seconds since SetUp. The value is exactly 0.0 until something advances the clock, so
    // tests can compare it with plain equality.
    double elapsed() const { return std::chrono::duration<double>(clock->now() - start).count(); }

    std::shared_ptr<ManualTime> time;
    std::shared_ptr<ManualClock> clock;
    Clock::time_point start;
};

TEST_F(MainRunLoopTest, MainQueueTakesTasksFromAnyThreadAndRunsThemOnTheMainThread) {
    constexpr int producers = 3;
    constexpr int perProducer = 100;
    std::vector<std::pair<int, int>> seen; // main thread only
    bool allOnMain = true;
    std::atomic<bool> producerOnMain{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            producerOnMain = producerOnMain || MainQueue::isMainThread();
            for (int i = 0; i < perProducer; ++i) {
                MainQueue::shared().async([&, p, i] {
                    seen.emplace_back(p, i);
                    allOnMain = allOnMain && MainQueue::isMainThread();
                });
            }
        });
    }
    // The condition can read the vector without a lock because the tasks that fill it run on this
    // same thread, inside this call.
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return seen.size() == static_cast<std::size_t>(producers * perProducer); },
        generousSeconds));
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(allOnMain);
    EXPECT_FALSE(producerOnMain.load());
    // Only the order within one producer is promised; producers may interleave freely. Each slot
    // holds the index expected next, so after (0,0), (2,0), (0,1) it reads {2, 0, 1}.
    std::vector<int> next(producers, 0);
    for (const auto& [p, i] : seen) {
        ASSERT_EQ(i, next[p]) << "producer " << p << " out of order";
        ++next[p];
    }
    EXPECT_EQ(elapsed(), 0.0) << "runUntil moved the manual clock";
}

TEST_F(MainRunLoopTest, RunForPassesAWindowInstantlyFiringEverythingInDueOrder) {
    std::vector<std::pair<std::string, double>> fired;
    // Builds a block that logs its name with the manual time at which it runs, not the time at
    // which it was scheduled.
    const auto record = [&](std::string name) {
        return [this, &fired, name = std::move(name)] { fired.emplace_back(name, elapsed()); };
    };
    auto absence = MainThreadTimer::scheduledTimer(15.0, record("timer 15"));
    MainQueue::shared().asyncAfter(3.5, record("task 3.5"));
    auto invalidated = MainThreadTimer::scheduledTimer(10.0, record("invalidated 10"));
    // The inner timer's handle is dropped at once, yet it has to fire at 6 + 2 = 8, so a scheduled
    // timer must not depend on anyone keeping its handle.
    auto retry = MainThreadTimer::scheduledTimer(6.0, [&, record] {
        record("timer 6")();
        // Scheduled from a firing: lands inside the same window.
        MainThreadTimer::scheduledTimer(2.0, record("timer 6+2"));
    });
    MainQueue::shared().async(record("task now"));
    invalidated->invalidate();
    EXPECT_FALSE(invalidated->isValid());
    EXPECT_TRUE(absence->isValid());

    RunLoop::main().runFor(14.9);
    EXPECT_EQ(fired,
              (std::vector<std::pair<std::string, double>>{
                  {"task now", 0.0}, {"task 3.5", 3.5}, {"timer 6", 6.0}, {"timer 6+2", 8.0}}));
    EXPECT_DOUBLE_EQ(elapsed(), 14.9);
    EXPECT_TRUE(absence->isValid());
    EXPECT_FALSE(retry->isValid());

    // 14.9 + 0.1 brings the clock to 15, exactly the due time: reaching it is enough for the timer
    // to fire, it need not be passed.
    RunLoop::main().runFor(0.1);
    ASSERT_EQ(fired.size(), 5u);
    EXPECT_EQ(fired.back().first, "timer 15");
    EXPECT_DOUBLE_EQ(fired.back().second, 15.0);
    EXPECT_FALSE(absence->isValid());

    RunLoop::main().runFor(600.0);
    EXPECT_EQ(fired.size(), 5u) << "a timer fired twice or the invalidated one fired";
    absence->invalidate(); // harmless on a spent timer
}

TEST_F(MainRunLoopTest, TimerInvalidatedAfterItCameDueNeverFires) {
    bool secondFired = false;
    // Declared ahead of the first timer because that timer's block captures this variable by
    // reference. It is filled before the loop runs, so the block finds a timer in it. The test
    // also relies on timers with equal due times firing in the order they were scheduled.
    std::shared_ptr<MainThreadTimer> second;
    // Both come due at the same instant; the first one's block invalidates the other.
    auto first = MainThreadTimer::scheduledTimer(5.0, [&] { second->invalidate(); });
    second = MainThreadTimer::scheduledTimer(5.0, [&] { secondFired = true; });
    RunLoop::main().runFor(10.0);
    EXPECT_FALSE(secondFired);
}

TEST_F(MainRunLoopTest, ReplacedWorkItemOnTheMainQueueNeverRuns) {
    std::vector<std::string> ran;
    auto earlier = std::make_shared<WorkItem>([&] { ran.push_back("earlier"); });
    MainQueue::shared().asyncAfter(3.5, earlier);
    RunLoop::main().runFor(2.0);
    earlier->cancel();
    auto later = std::make_shared<WorkItem>([&] { ran.push_back("later"); });
    MainQueue::shared().asyncAfter(3.5, later);
    // The replacement was queued at 2.0 and is due at 2.0 + 3.5 = 5.5. This window ends at 5.4,
    // well past the cancelled item's 3.5, so an empty list proves the cancellation held; the last
    // 0.1 then reaches the replacement.
    RunLoop::main().runFor(3.4);
    EXPECT_TRUE(ran.empty());
    RunLoop::main().runFor(0.1);
    EXPECT_EQ(ran, std::vector<std::string>{"later"});
}

// Whoever lets time pass moves the clock only once the main loop is quiet, so a task sees the
// clock stand still from its start to its end, however soon after its arrival it starts.
TEST_F(MainRunLoopTest, TheClockStandsStillWhileAMainLoopTaskRuns) {
    constexpr int tasks = 10000;
    std::atomic<bool> done{false};
    // Steps time as an advance does: wait for quiet, then move unless work started meanwhile.
    std::thread stepper([&] {
        while (!done) {
            // The short timeout brings the thread back to look at the done flag even when the main
            // loop stays busy.
            if (!time->waitForSleepers(0, 0.01)) {
                continue;
            }
            // The mark ties the step to the quiet moment just seen: if a task starts before the
            // next call, the mark is stale and the step is refused instead of landing inside that
            // task.
            if (const auto mark = time->quietMark()) {
                time->advanceIfQuiet(1ms, *mark);
            }
        }
    });
    int ran = 0;
    int moved = 0;
    std::thread producer([&] {
        for (int i = 0; i < tasks; ++i) {
            // Waiting on a new semaphore each round keeps one task in flight at a time, so the
            // loop falls quiet between tasks and the stepper gets a chance to move the clock
            // around each of them.
            Semaphore finished;
            MainQueue::shared().async([&] {
                const auto before = clock->now();
                // Long enough for a step that was under way when the task started to land in it.
                const auto spinUntil = std::chrono::steady_clock::now() + 20us;
                while (std::chrono::steady_clock::now() < spinUntil) {
                }
                moved += clock->now() != before ? 1 : 0;
                ++ran;
                finished.signal();
            });
            finished.wait();
        }
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ran == tasks; }, generousSeconds));
    producer.join();
    // Set only after the last task has run, so the stepper competes with all of them.
    done = true;
    stepper.join();
    EXPECT_EQ(moved, 0) << "the clock moved inside " << moved << " of " << tasks << " tasks";
}

TEST_F(MainRunLoopTest, RunUntilLeavesAManualClockToOthersAndWakesWhenItMoves) {
    bool fired = false;
    MainThreadTimer::scheduledTimer(1.0, [&] { fired = true; });
    // Nothing moves the clock: the real-time safety net ends the wait.
    EXPECT_FALSE(RunLoop::main().runUntil([&] { return fired; }, 0.02));
    // Although the timer was due after one second, waiting did not advance the clock, unlike
    // runFor, which would have.
    EXPECT_EQ(elapsed(), 0.0);

    // The advance may land before the wait below begins or while it is under way; the timer has to
    // fire in both cases.
    std::thread mover([this] { clock->advance(1.0); });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return fired; }, generousSeconds));
    mover.join();
}

TEST_F(MainRunLoopTest, RunUntilChecksTheConditionFirst) {
    bool ran = false;
    MainQueue::shared().async([&] { ran = true; });
    // A condition that already holds ends the call before any task runs; the queued task is kept
    // and runs in the next call.
    EXPECT_TRUE(RunLoop::main().runUntil([] { return true; }, generousSeconds));
    EXPECT_FALSE(ran);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST_F(MainRunLoopTest, RunUntilIdleRunsWhatIsReadyOrDueWithoutMovingTheClock) {
    std::vector<std::string> ran;
    MainQueue::shared().async([&] {
        ran.push_back("first");
        MainQueue::shared().async([&] { ran.push_back("posted by first"); });
    });
    MainQueue::shared().asyncAfter(1.0, [&] { ran.push_back("due at 1"); });
    // Work posted by a running task counts as ready, so both levels run in this one call, while
    // the task due at 1 stays behind because the clock has not moved.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "posted by first"}));
    clock->advance(1.0);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(ran.back(), "due at 1");
}

// Whoever lets time pass waits for the main loop too: it is at rest only while nothing is
// ready or due and no task is at work, though a task may wait in a nested loop or outside it.
TEST_F(MainRunLoopTest, TheLoopIsAtRestOnlyWithNothingReadyAndNoTaskAtWork) {
    // A timeout of zero turns the wait into a look at the present state.
    const auto atRest = [this] { return time->waitForSleepers(0, 0); };
    EXPECT_TRUE(atRest());
    MainQueue::shared().async([] {});
    EXPECT_FALSE(atRest()) << "a task is ready";
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(atRest());
    MainQueue::shared().asyncAfter(1.0, [] {});
    EXPECT_TRUE(atRest()) << "a delayed task is not due yet";
    EXPECT_EQ(time->nextDeadline(), start + 1s);
    clock->advance(1.0);
    EXPECT_FALSE(atRest()) << "the delayed task is due";
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(atRest());

    std::vector<std::string> seen;
    MainQueue::shared().async([&] {
        seen.push_back(atRest() ? "at rest while running" : "at work while running");
        {
            // While this object lives, the enclosing task does not count as being at work, but a
            // task run by the nested loop still does. Leaving the block ends the exemption.
            const RunLoop::Waiting waiting(RunLoop::main());
            seen.push_back(atRest() ? "at rest while waiting" : "at work while waiting");
            MainQueue::shared().async([&] {
                seen.push_back(atRest() ? "at rest in a nested task" : "at work in a nested task");
            });
            RunLoop::main().runUntilIdle();
        }
        seen.push_back(atRest() ? "at rest after waiting" : "at work after waiting");
        // Another thread looks while this task waits in a nested loop.
        bool restedMeanwhile = false;
        std::thread looker([&] {
            restedMeanwhile = time->waitForSleepers(0, generousSeconds);
            MainQueue::shared().async([] {});
        });
        // There is no Waiting object this time: the nested runUntil itself must count the
        // enclosing task as waiting, or the looker would never see the loop at rest.
        RunLoop::main().runUntil([&] { return restedMeanwhile; }, generousSeconds);
        looker.join();
        seen.push_back(restedMeanwhile ? "at rest in a nested wait" : "at work in a nested wait");
    });
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"at work while running", "at rest while waiting",
                                              "at work in a nested task", "at work after waiting",
                                              "at rest in a nested wait"}));
    EXPECT_TRUE(atRest());
}

TEST_F(MainRunLoopTest, OnlyTheMainThreadDrivesTheLoop) {
    bool ran = false;
    MainQueue::shared().async([&] { ran = true; });
    // None of these calls may run the queued task or move the clock from here; a runFor that took
    // effect would leave 5.0 elapsed instead of 0.0.
    std::thread other([] {
        RunLoop::main().runUntilIdle();
        RunLoop::main().runFor(5.0);
        EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 5.0));
    });
    other.join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(elapsed(), 0.0);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST_F(MainRunLoopTest, RunReturnsAfterStopFromATaskOrAnotherThread) {
    std::vector<std::string> ran;
    MainQueue::shared().async([&] {
        ran.push_back("stopper");
        RunLoop::main().stop();
    });
    MainQueue::shared().async([&] { ran.push_back("after stop"); });
    // The stop lets the current task finish and then ends the run, leaving the second task queued.
    RunLoop::main().run();
    EXPECT_EQ(ran, std::vector<std::string>{"stopper"});

    std::thread stopper([] { RunLoop::main().stop(); });
    RunLoop::main().run(); // returns whether the stop came before or during the run
    stopper.join();
    // The second run may or may not have reached the leftover task before its stop arrived; this
    // call makes the final check independent of that timing.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(ran.back(), "after stop");
}

TEST_F(MainRunLoopTest, SwitchingClocksKeepsWhatIsLeftOfADelay) {
    RunLoop::main().setClock(nullptr);
    bool ran = false;
    MainQueue::shared().asyncAfter(5.0, [&] { ran = true; });
    auto manual = ManualTime::make()->clock();
    RunLoop::main().setClock(manual);
    EXPECT_EQ(RunLoop::main().clock(), manual);
    // The delay began on the real clock, so slightly less than 5 seconds remain after the switch.
    // Checking at 4.5 leaves room for that, and 4.5 + 0.5 covers the full delay.
    RunLoop::main().runFor(4.5);
    EXPECT_FALSE(ran);
    RunLoop::main().runFor(0.5);
    EXPECT_TRUE(ran);
}

TEST_F(MainRunLoopTest, DiscardAllDropsWhatHasNotRunYet) {
    int ran = 0;
    MainQueue::shared().async([&] { ++ran; });
    MainQueue::shared().asyncAfter(1.0, [&] { ++ran; });
    auto timer = MainThreadTimer::scheduledTimer(2.0, [&] { ++ran; });
    RunLoop::main().discardAll();
    // Ten seconds go past both delays, so anything that survived the discard would show up in the
    // count.
    RunLoop::main().runFor(10.0);
    EXPECT_EQ(ran, 0);
    MainQueue::shared().async([&] { ++ran; });
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(ran, 1) << "the loop no longer takes work after discarding";
}

TEST(MainRunLoopRealTimeTest, DelaysAndTimeoutsFollowTheRealClock) {
    RunLoop::main().setClock(nullptr);
    std::vector<std::string> ran;
    // The later one is scheduled first, so the expected order can only come from the due times.
    MainThreadTimer::scheduledTimer(0.05, [&] { ran.push_back("timer"); });
    MainQueue::shared().asyncAfter(0.02, [&] { ran.push_back("task"); });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ran.size() == 2; }, generousSeconds));
    EXPECT_EQ(ran, (std::vector<std::string>{"task", "timer"}));
    EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 0.01));
    bool late = false;
    MainQueue::shared().asyncAfter(0.01, [&] { late = true; });
    RunLoop::main().runFor(0.03);
    EXPECT_TRUE(late);
}

} // namespace
} // namespace halcyra::dispatch
