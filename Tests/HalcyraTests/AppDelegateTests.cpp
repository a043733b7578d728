#include "Dispatch/MainQueue.h"
#include "Halcyra/AppDelegate.h"
#include "Halcyra/TerminationSignalWatcher.h"
#include "MenuBarControllerTestSupport.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <csignal>

namespace halcyra::testing {
namespace {

class AppDelegateTest : public MenuBarControllerTest {
protected:
    AppDelegateTest() { EXPECT_TRUE(instanceLock.acquire()); }

    // Runs the application as the entry code does, with `whileRunning` queued for its loop
    // once the bridge has done what the start asked of it (see dropController).
    void runApplication(std::function<void()> whileRunning) {
        auto& app = sim::SimulatedWorld::current().application();
        app.setActivationPolicy(platform::Application::ActivationPolicy::accessory);
        app.setDelegate(delegate);
        dispatch::MainQueue::shared().async([this, whileRunning = std::move(whileRunning)] {
            delegate->menuBarController()->waitForBridgeQueueForTesting();
            whileRunning();
        });
        app.run();
        dispatch::RunLoop::main().runUntilIdle();
    }

    SingleInstanceLock instanceLock{home.path() / "Library/Caches/com.quorvel.Halcyra.lock",
                                    log.logger()};
    std::shared_ptr<AppDelegate> delegate =
        std::make_shared<AppDelegate>(instanceLock, mac.platform(), log.logger());
};

// Quit shuts down, and the application's termination asks the delegate to do it again: the
// teardown happens once, the controller is dropped and the lock given up.
TEST_F(AppDelegateTest, QuitTearsDownOnceAndReleasesTheLock) {
    screens.addScreen(virtualDisplay());
    runApplication([this] {
        ASSERT_NE(delegate->menuBarController(), nullptr);
        EXPECT_EQ(heldAssertions(), 1u);
        click("menu.quit");
    });

    EXPECT_TRUE(sim::SimulatedWorld::current().application().isTerminating());
    EXPECT_EQ(delegate->menuBarController(), nullptr);
    EXPECT_FALSE(instanceLock.isAcquired());
    EXPECT_EQ(heldAssertions(), 0u);
    EXPECT_EQ(lines("INFO Halcyra launching").size(), 1u);
    EXPECT_EQ(lines("INFO Released PreventUserIdleDisplaySleep assertion").size(), 1u);
    // Another copy may start now.
    SingleInstanceLock next(instanceLock.lockFileURL(), log.logger());
    EXPECT_TRUE(next.acquire());
}

TEST_F(AppDelegateTest, LaunchingAgainReplacesTheController) {
    delegate->applicationDidFinishLaunching();
    const std::weak_ptr<MenuBarController> first = delegate->menuBarController();
    first.lock()->waitForBridgeQueueForTesting();
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(first.expired());
    EXPECT_NE(delegate->menuBarController(), nullptr);
    delegate->menuBarController()->waitForBridgeQueueForTesting();
    delegate->applicationWillTerminate();
    delegate->applicationWillTerminate();
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate->menuBarController(), nullptr);
    EXPECT_FALSE(instanceLock.isAcquired());
}

// A termination signal asks the application to terminate on the main loop, like Quit.
TEST_F(AppDelegateTest, TerminationSignalsAskTheApplicationToTerminate) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        int requests = 0;
        {
            const TerminationSignalWatcher watcher(dispatch::MainQueue::shared(),
                                                   [&requests] { ++requests; });
            ASSERT_EQ(std::raise(signal), 0);
            ASSERT_TRUE(runUntil([&requests] { return requests == 1; }));
            ASSERT_EQ(std::raise(signal), 0);
            ASSERT_TRUE(runUntil([&requests] { return requests == 2; }));
        }
        dispatch::RunLoop::main().runUntilIdle();
        EXPECT_EQ(requests, 2);
    }

    const TerminationSignalWatcher watcher(dispatch::MainQueue::shared(), [] {
        sim::SimulatedWorld::current().application().terminate();
    });
    runApplication([] { std::raise(SIGTERM); });
    EXPECT_EQ(delegate->menuBarController(), nullptr);
    EXPECT_FALSE(instanceLock.isAcquired());
}

} // namespace
} // namespace halcyra::testing
