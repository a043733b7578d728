#include "Dispatch/Semaphore.h"
#include "Dispatch/SerialQueue.h"
#include "ManualTime/ManualTime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace halcyra::dispatch {
namespace {

using namespace std::chrono_literals;

// Safety net only: every wait below normally ends long before this.
constexpr double generousSeconds = 20.0;

// Spins until `condition` holds or the safety net runs out.
template <typename Condition> bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(SerialQueueTest, KeepsEachProducersOrderAndRunsOnItsOwnThread) {
    SerialQueue queue("com.quorvel.Halcyra.test");
    EXPECT_EQ(queue.label(), "com.quorvel.Halcyra.test");
    EXPECT_FALSE(queue.isCurrent());

    constexpr int producers = 4;
    constexpr int perProducer = 300;
    std::vector<std::pair<int, int>> seen; // touched on the queue only
    std::vector<std::thread::id> threads;
    bool alwaysCurrent = true;
    std::vector<std::thread> workers;
    for (int p = 0; p < producers; ++p) {
        workers.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                queue.async([&, p, i] {
                    seen.emplace_back(p, i);
                    threads.push_back(std::this_thread::get_id());
                    alwaysCurrent = alwaysCurrent && queue.isCurrent();
                });
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    queue.sync([] {});

    ASSERT_EQ(seen.size(), static_cast<std::size_t>(producers * perProducer));
    std::vector<int> next(producers, 0);
    for (const auto& [p, i] : seen) {
        ASSERT_EQ(i, next[p]) << "producer " << p << " out of order";
        ++next[p];
    }
    EXPECT_TRUE(alwaysCurrent);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_TRUE(std::all_of(threads.begin(), threads.end(),
                            [&](auto id) { return id == threads.front(); }));
}

TEST(SerialQueueTest, RunsOneTaskAtATime) {
    SerialQueue queue("com.quorvel.Halcyra.test");
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                queue.async([&] {
                    const int now = ++running;
                    int seen = mostAtOnce.load();
                    while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
                    }
                    // Gives an overlapping task the time to show up.
                    std::this_thread::sleep_for(200us);
                    --running;
                    ++done;
                });
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    queue.sync([] {});
    EXPECT_EQ(done.load(), 100);
    EXPECT_EQ(mostAtOnce.load(), 1);
}

TEST(SerialQueueTest, IsCurrentOnlyInsideItsOwnTasks) {
    SerialQueue first("com.quorvel.Halcyra.first");
    SerialQueue second("com.quorvel.Halcyra.second");
    bool firstInFirst = false;
    bool secondInFirst = true;
    first.sync([&] {
        firstInFirst = first.isCurrent();
        secondInFirst = second.isCurrent();
    });
    EXPECT_TRUE(firstInFirst);
    EXPECT_FALSE(secondInFirst);
    EXPECT_FALSE(first.isCurrent());
}

TEST(SerialQueueTest, SyncWaitsForItsTaskAndRunsInPlaceOnTheQueueItself) {
    SerialQueue queue("com.quorvel.Halcyra.test");
    std::vector<std::string> order;
    queue.async([&] { order.push_back("earlier"); });
    queue.sync([&] {
        order.push_back("sync");
        // Nested sync on the same queue would wait for itself; it runs right here instead.
        queue.sync([&] { order.push_back("nested"); });
        order.push_back("after nested");
    });
    order.push_back("caller");
    EXPECT_EQ(order,
              (std::vector<std::string>{"earlier", "sync", "nested", "after nested", "caller"}));
}

// Each way to hand a work item to a queue, run once with the item cancelled (it must never
// run) and once without (it must run exactly once, so the case really reaches the item).
TEST(SerialQueueTest, CancelledWorkItemsNeverRun) {
    struct Case {
        const char* name;
        // Schedules `item` on `queue`, calling `cancel` at the moment the case is about;
        // `gate` outlives the queue's tasks, so they may wait on it.
        void (*schedule)(SerialQueue& queue, ManualClock& clock, Semaphore& gate,
                         const std::shared_ptr<WorkItem>& item,
                         const std::function<void()>& cancel);
    };
    const Case cases[] = {
        {"cancelled before it is queued",
         [](SerialQueue& queue, ManualClock&, Semaphore&, const auto& item, const auto& cancel) {
             cancel();
             queue.async(item);
         }},
        {"cancelled while queued behind a busy task",
         [](SerialQueue& queue, ManualClock&, Semaphore& gate, const auto& item,
            const auto& cancel) {
             queue.async([&gate] { gate.wait(); });
             queue.async(item);
             cancel();
             gate.signal();
         }},
        {"cancelled by the task ahead of it",
         [](SerialQueue& queue, ManualClock&, Semaphore&, const auto& item, const auto& cancel) {
             queue.async([cancel] { cancel(); });
             queue.async(item);
         }},
        {"cancelled before its delay passes",
         [](SerialQueue& queue, ManualClock& clock, Semaphore&, const auto& item,
            const auto& cancel) {
             queue.asyncAfter(2.0, item);
             clock.advance(1.0);
             queue.sync([] {});
             cancel();
         }},
        {"cancelled after its time came, while the queue is busy",
         [](SerialQueue& queue, ManualClock& clock, Semaphore& gate, const auto& item,
            const auto& cancel) {
             queue.async([&gate] { gate.wait(); });
             queue.asyncAfter(1.0, item);
             clock.advance(5.0);
             cancel();
             gate.signal();
         }},
    };
    for (const auto& c : cases) {
        for (const bool cancelIt : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (cancelIt ? "" : " (control, not cancelled)"));
            auto clock = ManualTime::make()->clock();
            SerialQueue queue("com.quorvel.Halcyra.test", clock);
            std::atomic<int> runs{0};
            auto item = std::make_shared<WorkItem>([&runs] { ++runs; });
            Semaphore gate;
            c.schedule(queue, *clock, gate, item, [&] {
                if (cancelIt) {
                    item->cancel();
                }
            });
            clock->advance(60.0);
            queue.sync([] {});
            EXPECT_EQ(runs.load(), cancelIt ? 0 : 1);
            EXPECT_EQ(item->isCancelled(), cancelIt);
        }
    }
}

TEST(SerialQueueTest, CancellingARunningWorkItemLetsItFinish) {
    SerialQueue queue("com.quorvel.Halcyra.test");
    bool finished = false;
    std::shared_ptr<WorkItem> item;
    item = std::make_shared<WorkItem>([&] {
        item->cancel();
        finished = true;
    });
    queue.async(item);
    queue.sync([] {});
    EXPECT_TRUE(finished);
    EXPECT_TRUE(item->isCancelled());
}

TEST(SerialQueueTest, DelayedTasksRunWhenTheirTimeComesInDueOrder) {
    auto clock = ManualTime::make()->clock();
    SerialQueue queue("com.quorvel.Halcyra.test", clock);
    std::vector<std::string> ran; // read only after a sync barrier
    const auto record = [&](std::string name) {
        return [&ran, name = std::move(name)] { ran.push_back(name); };
    };
    queue.asyncAfter(3.0, record("3s"));
    queue.asyncAfter(1.0, record("1s"));
    queue.asyncAfter(2.0, record("2s first"));
    queue.asyncAfter(2.0, record("2s second"));
    queue.asyncAfter(-4.0, record("negative delay"));
    queue.async(record("now"));

    const struct {
        double advance;
        std::vector<std::string> expected;
    } steps[] = {
        {0.0, {"negative delay", "now"}},
        {0.999, {"negative delay", "now"}},
        {0.001, {"negative delay", "now", "1s"}},
        {1.0, {"negative delay", "now", "1s", "2s first", "2s second"}},
        {10.0, {"negative delay", "now", "1s", "2s first", "2s second", "3s"}},
    };
    for (const auto& step : steps) {
        clock->advance(step.advance);
        queue.sync([] {});
        EXPECT_EQ(ran, step.expected) << "after advancing " << step.advance;
    }
}

TEST(SerialQueueTest, DelayedTasksInRealTimeRunInDueOrder) {
    SerialQueue queue("com.quorvel.Halcyra.test");
    std::vector<std::string> ran;
    Semaphore last;
    queue.asyncAfter(0.15, [&] {
        ran.push_back("0.15");
        last.signal();
    });
    queue.asyncAfter(0.05, [&] { ran.push_back("0.05"); });
    queue.asyncAfter(0.10, [&] { ran.push_back("0.10"); });
    queue.async([&] { ran.push_back("now"); });
    ASSERT_TRUE(last.waitFor(generousSeconds));
    queue.sync([] {});
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "0.05", "0.10", "0.15"}));
}

TEST(SerialQueueTest, TimerRepeatsOnItsScheduleUntilCancelled) {
    auto clock = ManualTime::make()->clock();
    SerialQueue queue("com.quorvel.Halcyra.test", clock);
    std::vector<double> firedAt; // seconds of the clock, written on the queue
    const auto start = clock->now();
    auto timer = queue.scheduleTimer(3.0, 2.0, [&] {
        firedAt.push_back(std::chrono::duration<double>(clock->now() - start).count());
    });
    ASSERT_FALSE(timer->isCancelled());

    const struct {
        double advance;
        std::size_t firings;
    } steps[] = {
        {2.999, 0},
        {0.001, 1},
        {1.999, 1},
        {0.001, 2},
        // A jump over several firings (at 7, 9 and 11 s) runs them as one.
        {6.0, 3},
        {1.999, 3},
        {0.001, 4},
    };
    for (const auto& step : steps) {
        clock->advance(step.advance);
        queue.sync([] {});
        EXPECT_EQ(firedAt.size(), step.firings) << "after advancing " << step.advance;
    }
    EXPECT_EQ(firedAt, (std::vector<double>{3.0, 5.0, 11.0, 13.0}));

    timer->cancel();
    timer->cancel();
    EXPECT_TRUE(timer->isCancelled());
    clock->advance(60.0);
    queue.sync([] {});
    EXPECT_EQ(firedAt.size(), 4u);
}

TEST(SerialQueueTest, TimerCancelledFromItsHandlerSkipsTheFiringAlreadyQueued) {
    for (const bool cancelIt : {true, false}) {
        SCOPED_TRACE(cancelIt ? "cancelled" : "control, not cancelled");
        auto clock = ManualTime::make()->clock();
        SerialQueue queue("com.quorvel.Halcyra.test", clock);
        int firings = 0;
        std::shared_ptr<TimerSource> timer;
        queue.sync([&] {
            timer = queue.scheduleTimer(1.0, 1.0, [&] {
                if (++firings == 1) {
                    // The next firing comes due and is queued behind this one.
                    clock->advance(1.0);
                    queue.async([] {});
                    if (cancelIt) {
                        timer->cancel();
                    }
                }
            });
        });
        clock->advance(1.0);
        queue.sync([] {});
        // The first barrier may have been queued before the handler queued its next firing.
        queue.sync([] {});
        EXPECT_EQ(firings, cancelIt ? 1 : 2);
    }
}

// Firings missed while the queue was busy or the clock jumped come as one, then the timer goes
// on along its grid.
TEST(SerialQueueTest, TimerCoalescesMissedFiringsAndKeepsItsGrid) {
    struct Case {
        const char* name;
        double interval; // also the first delay
        bool busy;       // the jumps happen while a task holds the queue
        std::vector<double> jumps;
        double nextGridPoint; // seconds from the start
    };
    const Case cases[] = {
        {"clock jumps 8 hours", 3.0, false, {8 * 3600.0}, 8 * 3600.0 + 3.0},
        {"clock jumps to just before a grid point", 3.0, false, {10.0}, 12.0},
        {"queue busy past 20 firings", 0.05, true, {0.5, 0.5}, 1.05},
        {"queue busy, clock jumps in many small steps", 1.0, true, {0.5, 1.0, 1.0, 1.0, 0.7}, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = ManualTime::make()->clock();
        SerialQueue queue("com.quorvel.Halcyra.test", clock);
        const auto start = clock->now();
        std::vector<Clock::duration> firedAt; // written on the queue
        auto timer = queue.scheduleTimer(c.interval, c.interval,
                                         [&] { firedAt.push_back(clock->now() - start); });
        Semaphore started;
        Semaphore gate;
        if (c.busy) {
            queue.async([&] {
                started.signal();
                gate.wait();
            });
            ASSERT_TRUE(started.waitFor(generousSeconds));
        }
        for (const double jump : c.jumps) {
            clock->advance(jump);
            // Work enqueued meanwhile makes the queue notice what came due while it is busy.
            queue.async([] {});
        }
        if (c.busy) {
            gate.signal();
        }
        queue.sync([] {});
        ASSERT_EQ(firedAt.size(), 1u);

        const auto next = secondsToDuration(c.nextGridPoint);
        clock->advance(next - (clock->now() - start) - 1ns);
        queue.sync([] {});
        EXPECT_EQ(firedAt.size(), 1u) << "fired before the next grid point";
        clock->advance(1ns);
        queue.sync([] {});
        ASSERT_EQ(firedAt.size(), 2u);
        EXPECT_EQ(firedAt[1], next);
    }
}

// Cancelling a timer lets go of its handler's captures without waiting for the handle to go.
TEST(SerialQueueTest, CancelledTimerLetsGoOfItsHandlerAtOnce) {
    struct Case {
        const char* name;
        double interval;
        bool handlerCancels;
        // Ends the timer; the captures must be gone when it returns.
        void (*end)(std::unique_ptr<SerialQueue>& queue, ManualClock& clock,
                    const std::shared_ptr<TimerSource>& timer);
    };
    const Case cases[] = {
        {"cancelled while idle", 1.0, false,
         [](auto&, ManualClock&, const auto& timer) { timer->cancel(); }},
        {"cancelled from its own handler", 1.0, true,
         [](auto& queue, ManualClock& clock, const auto&) {
             clock.advance(1.0); // the handler cancels
             queue->sync([] {});
         }},
        {"cancelled while its firing waits behind a busy task", 1.0, false,
         [](auto& queue, ManualClock& clock, const auto& timer) {
             Semaphore gate;
             queue->async([&gate] { gate.wait(); });
             clock.advance(1.0);
             queue->async([] {}); // the firing is queued now
             timer->cancel();
             gate.signal();
             queue->sync([] {});
         }},
        {"one-shot timer fired", 0.0, false,
         [](auto& queue, ManualClock& clock, const auto&) {
             clock.advance(1.0);
             queue->sync([] {});
         }},
        {"queue destroyed", 1.0, false,
         [](auto& queue, ManualClock&, const auto&) { queue.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = ManualTime::make()->clock();
        auto queue = std::make_unique<SerialQueue>("com.quorvel.Halcyra.test", clock);
        auto capture = std::make_shared<int>(0);
        std::weak_ptr<int> captured = capture;
        std::shared_ptr<TimerSource> timer;
        std::atomic<int> firings{0};
        const bool selfCancel = c.handlerCancels;
        timer = queue->scheduleTimer(1.0, c.interval,
                                     [&firings, &timer, selfCancel, capture = std::move(capture)] {
                                         ++firings;
                                         if (selfCancel) {
                                             timer->cancel();
                                         }
                                     });
        ASSERT_FALSE(captured.expired());
        c.end(queue, *clock, timer);
        EXPECT_TRUE(captured.expired()) << "the handle still holds the handler";
        EXPECT_EQ(firings.load(), c.interval > 0.0 && !selfCancel ? 0 : 1);
        if (queue) {
            clock->advance(10.0);
            queue->sync([] {});
            EXPECT_EQ(firings.load(), c.interval > 0.0 && !selfCancel ? 0 : 1);
        }
    }
}

// A cancel from another thread racing firings in real time (ThreadSanitizer watches the
// handler being let go): a firing already under way may still reach the handler, but none after
// it.
TEST(SerialQueueTest, CancelRacingFiringsIsSafeAndFinal) {
    SerialQueue queue("com.quorvel.Halcyra.test");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> started{0};
        auto capture = std::make_shared<int>(round);
        auto timer = queue.scheduleTimer(0.0, 0.001, [&started, capture = std::move(capture)] {
            ++started;
            std::this_thread::yield();
        });
        ASSERT_TRUE(eventually([&] { return started.load() >= 2; }));
        timer->cancel();
        const int atCancel = started.load();
        Semaphore later;
        queue.asyncAfter(0.005, [&] { later.signal(); });
        ASSERT_TRUE(later.waitFor(generousSeconds));
        queue.sync([] {});
        EXPECT_LE(started.load(), atCancel + 1);
    }
}

TEST(SerialQueueTest, TimerWithoutIntervalFiresOnce) {
    auto clock = ManualTime::make()->clock();
    SerialQueue queue("com.quorvel.Halcyra.test", clock);
    std::atomic<int> firings{0};
    auto timer = queue.scheduleTimer(1.0, 0.0, [&] { ++firings; });
    clock->advance(30.0);
    queue.sync([] {});
    EXPECT_EQ(firings.load(), 1);
}

TEST(SerialQueueTest, TimerInRealTimeRepeatsAndStopsWhenCancelled) {
    SerialQueue queue("com.quorvel.Halcyra.test");
    int firings = 0;
    Semaphore thirdFiring;
    std::shared_ptr<TimerSource> timer;
    queue.sync([&] {
        timer = queue.scheduleTimer(0.01, 0.01, [&] {
            if (++firings == 3) {
                timer->cancel();
                thirdFiring.signal();
            }
        });
    });
    ASSERT_TRUE(thirdFiring.waitFor(generousSeconds));
    // Many intervals later: a live timer would have fired again by then.
    Semaphore later;
    queue.asyncAfter(0.1, [&] { later.signal(); });
    ASSERT_TRUE(later.waitFor(generousSeconds));
    queue.sync([&] { EXPECT_EQ(firings, 3); });
}

// The queue destroyed from inside itself: neither may wait for its own thread.
TEST(SerialQueueTest, DestroyedFromItsOwnTaskFinishesWhatWasQueued) {
    struct Case {
        const char* name;
        bool dropInCapture; // the last owner goes with the task's captures, not by a call
    };
    for (const Case c : {Case{"task resets the owner", false},
                         Case{"task's captures hold the last owner", true}}) {
        SCOPED_TRACE(c.name);
        auto clock = ManualTime::make()->clock();
        auto queue = std::make_shared<SerialQueue>("com.quorvel.Halcyra.test", clock);
        auto timer = queue->scheduleTimer(1.0, 1.0, [] { ADD_FAILURE() << "timer fired"; });
        queue->asyncAfter(1.0, [] { ADD_FAILURE() << "dropped task ran"; });

        Semaphore started;
        Semaphore gate;
        Semaphore finished;
        std::atomic<bool> destroyedInTask{false};
        std::atomic<bool> laterRan{false};
        std::weak_ptr<SerialQueue> weak = queue;
        if (c.dropInCapture) {
            queue->async([&started, &gate, owner = queue]() mutable {
                started.signal();
                gate.wait();
            });
        } else {
            queue->async([&, owner = &queue] {
                started.signal();
                gate.wait();
                owner->reset();
                destroyedInTask = weak.expired();
            });
        }
        queue->async([&] {
            laterRan = true;
            finished.signal();
        });
        if (c.dropInCapture) {
            queue.reset(); // the queued task now holds the only owner
        }
        ASSERT_TRUE(started.waitFor(generousSeconds));
        clock->advance(5.0); // due, but the queue is busy behind the gate
        gate.signal();
        ASSERT_TRUE(finished.waitFor(generousSeconds));
        EXPECT_TRUE(laterRan.load());
        EXPECT_TRUE(eventually([&] { return weak.expired(); }));
        EXPECT_TRUE(timer->isCancelled());
        if (!c.dropInCapture) {
            EXPECT_TRUE(destroyedInTask.load());
        }
    }
}

// Signals `done` once every copy of it is gone: a task that holds one has then run (or been
// dropped) and let go of its captures, which a test can wait for after the queue is gone.
std::shared_ptr<void> lastReleaseSignals(Semaphore& done) {
    return std::shared_ptr<void>(nullptr, [&done](void*) { done.signal(); });
}

// Destroying a queue never waits for it: not for a task that blocks, nor for the tasks behind
// it, which still run afterwards; what had not come due is dropped.
TEST(SerialQueueTest, DestroyedWhileItsTaskBlocksReturnsAtOnceAndFinishesLater) {
    auto clock = ManualTime::make()->clock();
    auto queue = std::make_unique<SerialQueue>("com.quorvel.Halcyra.test", clock);
    Semaphore started;
    Semaphore gate;
    Semaphore allReleased;
    std::atomic<int> queuedRan{0};
    std::atomic<int> droppedRan{0};
    {
        auto token = lastReleaseSignals(allReleased);
        queue->async([&, token] {
            started.signal();
            gate.wait();
        });
        for (int i = 0; i < 100; ++i) {
            queue->async([&, token] { ++queuedRan; });
        }
        for (int i = 0; i < 5; ++i) {
            queue->asyncAfter(1.0 + i, [&, token] { ++droppedRan; });
        }
    }
    auto timer = queue->scheduleTimer(0.5, 0.5, [&] { ++droppedRan; });
    ASSERT_TRUE(started.waitFor(generousSeconds));

    Semaphore destroyed;
    std::thread destroyer([&] {
        queue.reset();
        destroyed.signal();
    });
    const bool returnedAtOnce = destroyed.waitFor(generousSeconds);
    EXPECT_TRUE(returnedAtOnce) << "the destructor waited for the blocked task";
    EXPECT_TRUE(timer->isCancelled());
    EXPECT_EQ(queuedRan.load(), 0);
    clock->advance(60.0);
    gate.signal();
    destroyer.join();

    ASSERT_TRUE(allReleased.waitFor(generousSeconds));
    EXPECT_EQ(queuedRan.load(), 100);
    EXPECT_EQ(droppedRan.load(), 0);
}

// Owners whose tasks refer to them drain before their queue goes.
TEST(SerialQueueTest, DrainWaitsForWhatWasQueuedBeforeIt) {
    struct Case {
        const char* name;
        bool fromOwnTask;
    };
    for (const Case c : {Case{"from another thread", false}, Case{"from the queue itself", true}}) {
        SCOPED_TRACE(c.name);
        auto clock = ManualTime::make()->clock();
        SerialQueue queue("com.quorvel.Halcyra.test", clock);
        Semaphore gate;
        std::atomic<int> ran{0};
        std::atomic<int> ranBeforeDrainReturned{-1};
        std::atomic<bool> timerFired{false};
        auto timer = queue.scheduleTimer(1.0, 0.0, [&] { timerFired = true; });
        queue.async([&] { gate.wait(); });
        for (int i = 0; i < 50; ++i) {
            queue.async([&] { ++ran; });
        }
        if (c.fromOwnTask) {
            // Waiting here would wait for itself; it returns at once instead.
            queue.async([&] {
                queue.drain();
                ranBeforeDrainReturned = ran.load();
            });
            gate.signal();
            queue.sync([] {});
            EXPECT_EQ(ranBeforeDrainReturned.load(), 50);
            continue;
        }
        clock->advance(1.0); // the timer's firing counts as queued
        std::thread opener([&] {
            // Only lets the drain meet pending work; no assertion depends on this delay.
            std::this_thread::sleep_for(10ms);
            gate.signal();
        });
        queue.drain();
        ranBeforeDrainReturned = ran.load();
        opener.join();
        EXPECT_EQ(ranBeforeDrainReturned.load(), 50);
        EXPECT_TRUE(timerFired.load());
    }
}

// A queue whose last owner goes on another thread, while a producer enqueues through a weak
// reference: every task that was accepted runs, in order.
TEST(SerialQueueTest, DestroyedWhileAnotherThreadEnqueuesRunsEveryAcceptedTask) {
    auto queue = std::make_shared<SerialQueue>("com.quorvel.Halcyra.test");
    std::weak_ptr<SerialQueue> weak = queue;
    constexpr int attempts = 2000;
    std::vector<int> ran; // written on the queue, read once every task let go of its captures
    Semaphore allReleased;
    std::atomic<int> accepted{0};
    Semaphore producing;
    std::thread producer([&, token = lastReleaseSignals(allReleased)]() mutable {
        producing.signal();
        for (int i = 0; i < attempts; ++i) {
            if (auto target = weak.lock()) {
                target->async([&ran, i, token] { ran.push_back(i); });
                ++accepted;
            }
        }
        token.reset();
    });
    ASSERT_TRUE(producing.waitFor(generousSeconds));
    queue.reset();
    producer.join();
    ASSERT_TRUE(allReleased.waitFor(generousSeconds));

    ASSERT_EQ(ran.size(), static_cast<std::size_t>(accepted.load()));
    for (std::size_t i = 0; i < ran.size(); ++i) {
        ASSERT_EQ(ran[i], static_cast<int>(i)) << "a later task ran after one was dropped";
    }
}

// What the destructor drops may call back into the queue from its captures' destructors; the
// stopped queue takes nothing and sync does not wait.
TEST(SerialQueueTest, SyncOnAStoppedQueueReturnsWithoutRunning) {
    auto queue = std::make_unique<SerialQueue>("com.quorvel.Halcyra.test");
    SerialQueue* target = queue.get();
    std::optional<bool> syncRan;
    bool asyncRan = false;
    struct CallsBackWhenDropped {
        std::function<void()> onDrop;
        ~CallsBackWhenDropped() { onDrop(); }
    };
    auto callsBack = std::make_shared<CallsBackWhenDropped>();
    callsBack->onDrop = [&] {
        bool ran = false;
        target->sync([&] { ran = true; });
        target->async([&] { asyncRan = true; });
        syncRan = ran;
    };
    queue->asyncAfter(1000.0, [callsBack = std::move(callsBack)] {});
    queue.reset();
    EXPECT_EQ(syncRan, std::optional<bool>(false));
    EXPECT_FALSE(asyncRan);
}

// A manual clock that counts its readings, to see whether an idle queue polls it.
class ReadCountingClock final : public Clock {
public:
    time_point now() const override {
        ++reads;
        return clock_->now();
    }
    wall_time_point wallNow() const override { return clock_->wallNow(); }
    void sleepFor(double seconds) const override { clock_->sleepFor(seconds); }
    void sleepUntil(time_point deadline) const override { clock_->sleepUntil(deadline); }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signalled,
                   time_point deadline, const std::function<bool()>& tryFinish,
                   ClockWait& wait) const override {
        return clock_->waitUntil(lock, signalled, deadline, tryFinish, wait);
    }
    void endWait(ClockWait& wait) const override { clock_->endWait(wait); }
    bool movesByItself() const override { return false; }
    std::unique_ptr<ClockFollower>
    follow(ClockFollower::Kind kind, std::function<void()> moved,
           std::function<std::optional<time_point>()> nextDue) const override {
        return clock_->follow(kind, std::move(moved), std::move(nextDue));
    }
    void advance(duration by) override { clock_->advance(by); }

    mutable std::atomic<int> reads{0};

private:
    const std::shared_ptr<ManualClock> clock_ = ManualTime::make()->clock();
};

// With a ManualClock an idle queue waits for an advance or new work, however soon its next
// delayed task or firing is due.
TEST(SerialQueueTest, IdleQueueOnAManualClockDoesNotPollIt) {
    auto clock = std::make_shared<ReadCountingClock>();
    SerialQueue queue("com.quorvel.Halcyra.test", clock);
    std::atomic<int> firings{0};
    auto timer = queue.scheduleTimer(0.001, 0.001, [&] { ++firings; });
    queue.asyncAfter(0.0005, [] {});
    queue.sync([] {});
    const int readsWhenIdle = clock->reads.load();
    // Gives a polling queue time to show itself; no assertion depends on this delay.
    std::this_thread::sleep_for(100ms);
    // After the barrier's task the queue tells the clock what waits and looks at what is due
    // once more, then waits; those reads may come before or after the count above.
    EXPECT_LE(clock->reads.load(), readsWhenIdle + 2) << "the idle queue kept reading the clock";
    EXPECT_EQ(firings.load(), 0);

    clock->advance(1ms);
    queue.sync([] {});
    EXPECT_EQ(firings.load(), 1);
}

} // namespace
} // namespace halcyra::dispatch
