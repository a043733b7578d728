#include "Dispatch/MainQueue.h"
#include "Dispatch/RunLoop.h"
#include "SimulatedMac/SimApplication.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halcyra::sim {
namespace {

using dispatch::MainQueue;
using dispatch::RunLoop;
using ::testing::ElementsAre;

// Records the life-cycle calls, and can terminate the application from inside them.
class RecordingDelegate : public platform::ApplicationDelegate {
public:
    explicit RecordingDelegate(std::vector<std::string>& log) : log_(log) {}

    void applicationDidFinishLaunching() override {
        log_.push_back("launched");
        if (terminateWhenLaunched) {
            SimulatedWorld::current().application().terminate();
        }
    }
    void applicationWillTerminate() override { log_.push_back("willTerminate"); }

    bool terminateWhenLaunched = false;

private:
    std::vector<std::string>& log_;
};

// The application and the main loop are process-wide: each case starts from fresh ones, so the
// cases also pass when run together in one process.
class SimApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

private:
    static void reset() {
        SimulatedWorld::current().application().reset();
        RunLoop::main().discardAll();
    }
};

TEST_F(SimApplicationTest, RunsTheMainLoopBetweenLaunchAndTerminateTellingTheDelegateOnce) {
    auto& app = SimulatedWorld::current().application();
    std::vector<std::string> log;
    auto delegate = std::make_shared<RecordingDelegate>(log);
    EXPECT_TRUE(app.setActivationPolicy(platform::Application::ActivationPolicy::accessory));
    app.setDelegate(delegate);
    MainQueue::shared().async([&] {
        log.push_back("task");
        app.terminate();
        app.terminate();
        // The loop stops after this task; one queued behind it waits.
        MainQueue::shared().async([&] { log.push_back("late"); });
    });

    app.run();

    EXPECT_THAT(log, ElementsAre("launched", "task", "willTerminate"));
    EXPECT_EQ(app.activationPolicy(), platform::Application::ActivationPolicy::accessory);
    EXPECT_TRUE(app.isTerminating());
    EXPECT_FALSE(app.isRunning());
    RunLoop::main().discardAll();
}

TEST_F(SimApplicationTest, TerminatingWhileLaunchingEndsTheRunAtOnce) {
    auto& app = SimulatedWorld::current().application();
    std::vector<std::string> log;
    auto delegate = std::make_shared<RecordingDelegate>(log);
    delegate->terminateWhenLaunched = true;
    app.setDelegate(delegate);

    app.run();

    EXPECT_THAT(log, ElementsAre("launched", "willTerminate"));
}

TEST_F(SimApplicationTest, TerminateOutsideRunLeavesTheMainLoopUsableAndNeedsNoDelegate) {
    auto& app = SimulatedWorld::current().application();
    {
        std::vector<std::string> log;
        auto delegate = std::make_shared<RecordingDelegate>(log);
        app.setDelegate(delegate);
    } // the application holds its delegate weakly: gone now
    app.terminate();

    // A stale stop would make this run return before the task that stops it ran.
    bool ran = false;
    MainQueue::shared().async([&] {
        ran = true;
        RunLoop::main().stop();
    });
    RunLoop::main().run();
    EXPECT_TRUE(ran);
}

// A held launch lets the loop serve requests first; only finishLaunching(), inside the run, tells
// the delegate, once.
TEST_F(SimApplicationTest, AHeldLaunchWaitsForFinishLaunchingInsideTheRun) {
    auto& app = SimulatedWorld::current().application();
    std::vector<std::string> log;
    auto delegate = std::make_shared<RecordingDelegate>(log);
    app.setDelegate(delegate);
    EXPECT_FALSE(app.finishLaunching()); // not held
    app.holdLaunch();
    EXPECT_FALSE(app.finishLaunching()); // not running yet
    MainQueue::shared().async([&] {
        log.push_back("request");
        EXPECT_TRUE(app.finishLaunching());
        EXPECT_FALSE(app.finishLaunching());
        app.terminate();
    });

    app.run();

    EXPECT_THAT(log, ElementsAre("request", "launched", "willTerminate"));
    EXPECT_FALSE(app.isLaunchHeld());
}

TEST_F(SimApplicationTest, CountsActivationsThatTakeFocusFromOtherApplications) {
    auto& app = SimulatedWorld::current().application();
    app.activateIgnoringOtherApps(true);
    app.activateIgnoringOtherApps(false);
    app.activateIgnoringOtherApps(true);
    EXPECT_EQ(app.activationCount(), 2);
    app.reset();
    EXPECT_EQ(app.activationCount(), 0);
    EXPECT_FALSE(app.isTerminating());
}

} // namespace
} // namespace halcyra::sim
