/*
 * Checks that a checker bound to the main thread or to a serial queue accepts calls from its own
 * context and ends the process anywhere else. Each case pairs a checker with a place, runOn
 * carries the claim there, and the cases that must stop do so inside a death test.
 */
#include "Dispatch/SequenceChecker.h"
#include "Dispatch/SerialQueue.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace halcyra::dispatch {
namespace {

// Runs `body` on the named place: "Main" (the test's own thread), "Queue" (a task of `queue`)
// or "Thread" (a thread of its own).
[[maybe_unused]] void runOn(const std::string& where, SerialQueue& queue,
                            const std::function<void()>& body) {
    // Each branch returns only once the body has finished, so the body may refer to the caller's
    // locals.
    if (where == "Main") {
        body();
    } else if (where == "Queue") {
        queue.sync(body);
    } else {
        std::thread(body).join();
    }
}

struct CheckCase {
    const char* checker;
    const char* where;
    bool stops;
};

class SequenceCheckerTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(SequenceCheckerTest, AClaimedContextIsCheckedAgainstTheCallingThread) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds check nothing";
#else
    // The queue has a thread of its own, which a plain fork would not carry into the child; this
    // style runs the test afresh in a new process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto& [checkerName, where, stops] = GetParam();
    SerialQueue queue("com.quorvel.Halcyra.test.checked");
    const auto checker = std::string(checkerName) == "Main" ? SequenceChecker::mainThread()
                                                            : SequenceChecker::queue(queue);
    const auto claim = [&checker] { checker.assertCurrent(); };
    if (stops) {
        const std::string expected =
            std::string(checkerName) == "Main"
                ? "bound to the main thread ran elsewhere"
                : "bound to com.quorvel.Halcyra.test.checked ran elsewhere";
        EXPECT_DEATH(runOn(where, queue, claim), expected);
    } else {
        runOn(where, queue, claim);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Places, SequenceCheckerTest,
    ::testing::Values(CheckCase{"Main", "Main", false}, CheckCase{"Main", "Queue", true},
                      CheckCase{"Main", "Thread", true}, CheckCase{"Queue", "Queue", false},
                      CheckCase{"Queue", "Main", true}, CheckCase{"Queue", "Thread", true}),
    [](const auto& info) {
        // Gives names such as MainCheckerOnQueue.
        return std::string(info.param.checker) + "CheckerOn" + info.param.where;
    });

} // namespace
} // namespace halcyra::dispatch
