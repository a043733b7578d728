#include "Dispatch/MainQueue.h"
#include "Dispatch/RunLoop.h"
#include "Dispatch/Semaphore.h"
#include "Dispatch/SerialQueue.h"
#include "Platform/Environment.h"
#include "SimulatedMac/SimulatedTime.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace halcyra::sim {
namespace {

// Only a guard against hanging; nothing below depends on how long it took.
constexpr double guardSeconds = 60.0;

class TimeEnvironment final : public platform::Environment {
public:
    explicit TimeEnvironment(std::optional<std::string> clock) : clock_(std::move(clock)) {}
    std::optional<std::string> value(const std::string& name) const override {
        return name == SimulatedTime::clockVariable ? clock_ : std::nullopt;
    }

private:
    std::optional<std::string> clock_;
};

TEST(SimulatedTimeChoice, OnlyManualGivesAManualClockAndAnUnknownValueSaysSo) {
    struct Case {
        std::optional<std::string> value;
        bool manual;
        bool problem;
    };
    for (const Case& c :
         {Case{std::nullopt, false, false}, Case{"", false, false}, Case{"real", false, false},
          Case{"manual", true, false}, Case{"Manual", false, true}, Case{"fast", false, true}}) {
        std::string problem;
        const auto time = SimulatedTime::fromEnvironment(TimeEnvironment(c.value), problem);
        EXPECT_EQ(time != nullptr, c.manual) << c.value.value_or("(unset)");
        EXPECT_EQ(!problem.empty(), c.problem) << problem;
        if (c.problem) {
            EXPECT_NE(problem.find("\"" + *c.value + "\""), std::string::npos) << problem;
        }
    }
}

class SimulatedTimeTest : public ::testing::Test {
protected:
    void SetUp() override { time->install(SimulatedWorld::current()); }
    void TearDown() override {
        dispatch::RunLoop::main().discardAll();
        dispatch::RunLoop::main().setClock(nullptr);
    }

    double elapsed() const { return time->elapsedSeconds(); }

    // Advances on a thread of its own, as the control surface does, while the main loop runs.
    bool advanceServingTheMainLoop(double seconds) {
        std::atomic<bool> done = false;
        bool result = false;
        std::thread advancing([&] {
            result = time->advance(seconds);
            done = true;
            dispatch::MainQueue::shared().async([] {});
        });
        dispatch::RunLoop::main().runUntil([&] { return done.load(); }, guardSeconds);
        advancing.join();
        return result;
    }

    void record(const std::string& what) {
        std::lock_guard lock(mutex);
        happened.emplace_back(what, elapsed());
    }

    std::shared_ptr<SimulatedTime> time = std::make_shared<SimulatedTime>();
    std::mutex mutex;
    std::vector<std::pair<std::string, double>> happened;
};

// Work on two queues, a sleeping thread and the main loop, some of it scheduled by other work
// within the span: each runs at its own moment, in time order, and the clock ends at the span.
TEST_F(SimulatedTimeTest, AdvanceRunsEverythingDueInTimeOrderWhereverItRuns) {
    const auto clock = time->clock();
    dispatch::SerialQueue first("com.quorvel.Halcyra.test.first", clock);
    dispatch::SerialQueue second("com.quorvel.Halcyra.test.second", clock);
    first.asyncAfter(4.0, [&] {
        record("first 4");
        dispatch::RunLoop::main().performAfter(std::chrono::seconds(1),
                                               [&] { record("main 5 (from first 4)"); });
    });
    dispatch::RunLoop::main().performAfter(std::chrono::seconds(2), [&] {
        record("main 2");
        second.asyncAfter(1.0, [&] { record("second 3 (from main 2)"); });
    });
    const auto timer = second.scheduleTimer(2.5, 3.0, [&] { record("timer"); });
    dispatch::SerialQueue third("com.quorvel.Halcyra.test.third", clock);
    third.async([&] {
        clock->sleepFor(7.0);
        record("sleeper 7");
    });
    ASSERT_TRUE(time->manualTime()->waitForSleepers(1, guardSeconds));

    ASSERT_TRUE(advanceServingTheMainLoop(10.0));
    timer->cancel();
    for (auto* queue : {&first, &second, &third}) {
        queue->drain();
    }

    const std::vector<std::pair<std::string, double>> expected = {{"main 2", 2.0},
                                                                  {"timer", 2.5},
                                                                  {"second 3 (from main 2)", 3.0},
                                                                  {"first 4", 4.0},
                                                                  {"main 5 (from first 4)", 5.0},
                                                                  {"timer", 5.5},
                                                                  {"sleeper 7", 7.0},
                                                                  {"timer", 8.5}};
    ASSERT_EQ(happened.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(happened[i].first, expected[i].first) << i;
        EXPECT_NEAR(happened[i].second, expected[i].second, 1e-6) << happened[i].first;
    }
    EXPECT_DOUBLE_EQ(elapsed(), 10.0);
}

// A main-thread task that waits outside the loop, as a modal alert waits for its answer in
// another event loop, leaves the main thread at rest, so time passes around it: here until the
// world's delayed device arrives.
TEST_F(SimulatedTimeTest, AMainThreadTaskWaitingOutsideTheLoopLetsTimePass) {
    auto& world = SimulatedWorld::current();
    world.sidecar().addDeviceAfter(3.0,
                                   SimSidecarDevice::make("0F8FAD5B-D9CB-469F-A165-70867728950E",
                                                          "Studio", "RealityDevice14,1", true));
    dispatch::MainQueue::shared().async([&] {
        const dispatch::RunLoop::Waiting waiting(dispatch::RunLoop::main());
        while (world.sidecar().devicesInRange().empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        record("answered");
    });
    std::atomic<bool> done = false;
    bool atRestAfterTwo = false;
    bool inRangeAfterTwo = true;
    bool atRestAfterFour = false;
    std::thread advancing([&] {
        atRestAfterTwo = time->advance(2.0);
        inRangeAfterTwo = !world.sidecar().devicesInRange().empty();
        atRestAfterFour = time->advance(2.0);
        done = true;
        dispatch::MainQueue::shared().async([] {});
    });
    dispatch::RunLoop::main().runUntil([&] { return done.load(); }, guardSeconds);
    advancing.join();

    EXPECT_TRUE(atRestAfterTwo);
    EXPECT_FALSE(inRangeAfterTwo);
    EXPECT_TRUE(atRestAfterFour);
    ASSERT_EQ(happened.size(), 1u);
    EXPECT_EQ(happened[0].first, "answered");
    // It sees the device once it came, at 3 s; the clock may have gone on to 4 s meanwhile,
    // since a task waiting outside the loop holds nothing up.
    EXPECT_GE(happened[0].second, 3.0);
    EXPECT_LE(happened[0].second, 4.0);
}

TEST_F(SimulatedTimeTest, AdvanceGivesUpOnWorkThatNeverComesToRestAndResumesAfterIt) {
    time = std::make_shared<SimulatedTime>(0.2);
    dispatch::SerialQueue queue("com.quorvel.Halcyra.test.stuck", time->clock());
    dispatch::Semaphore release;
    queue.async([&] { release.wait(); }); // at work, and not on the clock

    EXPECT_FALSE(time->advance(5.0));
    EXPECT_DOUBLE_EQ(elapsed(), 0.0);
    release.signal();
    EXPECT_TRUE(time->advance(5.0));
    EXPECT_DOUBLE_EQ(elapsed(), 5.0);
}

TEST_F(SimulatedTimeTest, JumpWallMovesOnlyTheWallEitherWayAndEndsAdvancesWithTheCatchUp) {
    int caughtUp = 0;
    time->setCatchUp([&] { ++caughtUp; });
    const auto wall = time->wallNow();
    time->jumpWall(8 * 3600.0);
    EXPECT_EQ(time->wallNow() - wall, std::chrono::hours(8));
    time->jumpWall(-9 * 3600.0);
    EXPECT_EQ(time->wallNow() - wall, -std::chrono::hours(1));
    time->jumpWall(std::nan(""));
    EXPECT_EQ(time->wallNow() - wall, -std::chrono::hours(1));
    EXPECT_DOUBLE_EQ(elapsed(), 0.0);

    ASSERT_TRUE(time->advance(60.0));
    EXPECT_EQ(time->wallNow() - wall, -std::chrono::minutes(59));
    EXPECT_EQ(caughtUp, 1);
}

} // namespace
} // namespace halcyra::sim
