/*
 * Checks the counting semaphore in real time, with signals from the same thread and from others.
 * The count decides whether a wait succeeds, and the deadline only limits how long it may block
 * for a signal. A timed wait returns true when it took a signal and false when time ran out, so a
 * past deadline or zero seconds serves as a poll.
 */
#include "Dispatch/Semaphore.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace halcyra::dispatch {
namespace {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock;

TEST(SemaphoreTest, DeadlineDecidesOnlyWhetherToWait) {
    const struct {
        const char* name;
        long initialValue;
        SteadyTime::duration deadlineFromNow;
        bool expected;
    } cases[] = {
        {"past deadline takes a signal already there", 1, -1h, true},
        {"deadline of now takes a signal already there", 1, 0s, true},
        {"past deadline without a signal gives up at once", 0, -1h, false},
        {"near deadline without a signal runs out", 0, 20ms, false},
        {"a value below zero needs more signals first", -1, -1h, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Semaphore semaphore(c.initialValue);
        // The deadline is worked out at the call, so earlier cases cannot use up the 20 ms of a
        // later one.
        EXPECT_EQ(semaphore.wait(SteadyTime::now() + c.deadlineFromNow), c.expected);
    }
}

TEST(SemaphoreTest, WaitForTreatsZeroNegativeAndNaNAsNoWait) {
    // NaN needs its own case because every ordered comparison with it is false, so a plain
    // `seconds <= 0` test would not catch it.
    for (const double seconds : {0.0, -3.0, std::nan("")}) {
        SCOPED_TRACE(seconds);
        Semaphore empty;
        EXPECT_FALSE(empty.waitFor(seconds));
        Semaphore signalled(1);
        EXPECT_TRUE(signalled.waitFor(seconds));
    }
}

TEST(SemaphoreTest, CountsSignalsAndEachWaitTakesOne) {
    Semaphore semaphore;
    for (int i = 0; i < 3; ++i) {
        semaphore.signal();
    }
    const auto past = SteadyTime::now() - 1s;
    EXPECT_TRUE(semaphore.wait(past));
    EXPECT_TRUE(semaphore.wait(past));
    // The polls took the count from 3 to 1 and this takes the last one. If a signal had been lost,
    // this wait would hang, as it has no deadline.
    semaphore.wait(); // the third signal: returns at once
    EXPECT_FALSE(semaphore.wait(past));
}

TEST(SemaphoreTest, SignalFromAnotherThreadWakesEveryWaiterOnce) {
    Semaphore semaphore;
    // Counts the threads that really took a signal; one that timed out does not add to it.
    Semaphore woke;
    constexpr int waiters = 3;
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i) {
        threads.emplace_back([&] {
            if (semaphore.waitFor(20.0)) {
                woke.signal();
            }
        });
    }
    // A signal may come before its thread starts waiting; the count keeps it, so no start-up
    // handshake is needed.
    for (int i = 0; i < waiters; ++i) {
        semaphore.signal();
    }
    for (int i = 0; i < waiters; ++i) {
        EXPECT_TRUE(woke.waitFor(20.0));
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Three signals went to three waiters, so nothing may be left over.
    EXPECT_FALSE(semaphore.waitFor(0.0));
}

} // namespace
} // namespace halcyra::dispatch
