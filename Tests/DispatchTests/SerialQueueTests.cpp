#include "Dispatch/Semaphore.h"
#include "Dispatch/SerialQueue.h"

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
            auto clock = std::make_shared<ManualClock>();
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
    auto clock = std::make_shared<ManualClock>();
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
    auto clock = std::make_shared<ManualClock>();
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
        // A jump over several firings runs each of them, one after another.
        {6.0, 5},
    };
    for (const auto& step : steps) {
        clock->advance(step.advance);
        queue.sync([] {});
        EXPECT_EQ(firedAt.size(), step.firings) << "after advancing " << step.advance;
    }
    EXPECT_EQ(firedAt.front(), 3.0);

    timer->cancel();
    timer->cancel();
    EXPECT_TRUE(timer->isCancelled());
    clock->advance(60.0);
    queue.sync([] {});
    EXPECT_EQ(firedAt.size(), 5u);
}

TEST(SerialQueueTest, TimerCancelledFromItsHandlerSkipsFiringsAlreadyQueued) {
    auto clock = std::make_shared<ManualClock>();
    SerialQueue queue("com.quorvel.Halcyra.test", clock);
    int firings = 0;
    std::shared_ptr<TimerSource> timer;
    queue.sync([&] {
        timer = queue.scheduleTimer(1.0, 1.0, [&] {
            if (++firings == 2) {
                timer->cancel();
            }
        });
    });
    clock->advance(10.0); // ten firings come due at once
    queue.sync([] {});
    EXPECT_EQ(firings, 2);
}

TEST(SerialQueueTest, TimerWithoutIntervalFiresOnce) {
    auto clock = std::make_shared<ManualClock>();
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
        auto clock = std::make_shared<ManualClock>();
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

TEST(SerialQueueTest, DestroyedWithPendingWorkRunsQueuedTasksAndDropsTheRest) {
    auto clock = std::make_shared<ManualClock>();
    auto queue = std::make_unique<SerialQueue>("com.quorvel.Halcyra.test", clock);
    Semaphore gate;
    std::atomic<int> queuedRan{0};
    std::atomic<int> droppedRan{0};
    queue->async([&] { gate.wait(); });
    for (int i = 0; i < 100; ++i) {
        queue->async([&] { ++queuedRan; });
    }
    for (int i = 0; i < 5; ++i) {
        queue->asyncAfter(1.0 + i, [&] { ++droppedRan; });
    }
    auto timer = queue->scheduleTimer(0.5, 0.5, [&] { ++droppedRan; });

    std::thread destroyer([&] { queue.reset(); });
    // The destructor has stopped the queue once the timer reads cancelled; only then may the
    // busy task end, so the destructor really meets pending work.
    ASSERT_TRUE(eventually([&] { return timer->isCancelled(); }));
    clock->advance(60.0);
    gate.signal();
    destroyer.join();

    EXPECT_EQ(queuedRan.load(), 100);
    EXPECT_EQ(droppedRan.load(), 0);
}

TEST(SerialQueueTest, DestroyedWhileAnotherThreadEnqueuesRunsAPrefixOfItsTasks) {
    auto queue = std::make_unique<SerialQueue>("com.quorvel.Halcyra.test");
    SerialQueue* target = queue.get();
    constexpr int attempts = 2000;
    std::vector<int> ran; // written on the queue, read after it is gone
    Semaphore producerDone;
    // The destructor drains this task, so it cannot return before the producer is done with
    // the queue.
    queue->async([&] { ASSERT_TRUE(producerDone.waitFor(generousSeconds)); });
    std::thread producer([&] {
        for (int i = 0; i < attempts; ++i) {
            target->async([&ran, i] { ran.push_back(i); });
        }
        producerDone.signal();
    });
    queue.reset();
    producer.join();

    ASSERT_LE(ran.size(), static_cast<std::size_t>(attempts));
    for (std::size_t i = 0; i < ran.size(); ++i) {
        ASSERT_EQ(ran[i], static_cast<int>(i)) << "a later task ran after one was dropped";
    }
}

TEST(SerialQueueTest, SyncOnAStoppedQueueReturnsWithoutRunning) {
    auto queue = std::make_unique<SerialQueue>("com.quorvel.Halcyra.test");
    SerialQueue* target = queue.get();
    auto stopped = queue->scheduleTimer(1000.0, 0.0, [] {});
    std::optional<bool> syncRan;
    queue->async([&] {
        // Once the destructor has stopped the queue, a sync from elsewhere must not wait for
        // this busy queue.
        ASSERT_TRUE(eventually([&] { return stopped->isCancelled(); }));
        std::thread other([&] {
            bool ran = false;
            target->sync([&] { ran = true; });
            syncRan = ran;
        });
        other.join();
    });
    queue.reset();
    EXPECT_EQ(syncRan, std::optional<bool>(false));
}

} // namespace
} // namespace halcyra::dispatch
