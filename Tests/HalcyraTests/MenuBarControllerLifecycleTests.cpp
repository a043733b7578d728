/*
 * Covers the controller's life from construction through start() to shutdown(), with lock, sleep
 * and display events in between. make() gets as far as loading the framework; start() logs the
 * launch, installs the launch agent, registers the hotkey and takes a first device snapshot.
 * shutdown() has to undo the registrations and stop the timers, and work already queued or under
 * way on another thread must find the controller shut down. The shutdown tests therefore let time
 * pass afterwards and check that nothing more has happened.
 */
#include "Dispatch/MainQueue.h"
#include "MenuBarControllerTestSupport.h"
#include "Platform/CarbonEvents.h"
#include "Platform/SystemNotificationNames.h"
#include "ShortcutModifiers.h"
#include "SimulatedMac/SimCarbonEvents.h"
#include "SimulatedMac/SimulatedWorld.h"

namespace halcyra::testing {
namespace {

using sim::SidecarWorld;

TEST_F(MenuBarControllerTest, StartLogsTheLaunchAfterTheFrameworkAndInstallsLaunchAtLogin) {
    make();
    EXPECT_EQ(lines(),
              std::vector<std::string>{"INFO SidecarCore loaded=true, "
                                       "managerAvailable=true, deviceClassAvailable=true"});
    EXPECT_TRUE(
        sim::SimulatedWorld::current().statusBar().items().empty()); // nothing shown before start
    start();
    const auto all = lines();
    // The lines are read by position: entry 0 is the framework line from make(), so the launch is
    // entry 1 and the launch agent entry 2. The count is asserted first to keep the indexing in
    // bounds.
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[1], "INFO Halcyra launching (v3.4.5, native SidecarCore, lang=en)");
    EXPECT_EQ(all[2].rfind("INFO LaunchAgent plist written at ", 0), 0u) << all[2];
    EXPECT_TRUE(
        std::filesystem::exists(home.path() / "Library/LaunchAgents/com.quorvel.Halcyra.plist"));
    EXPECT_TRUE(mac.userDefaults().boolForKey("hasConfiguredLaunchAgentV2"));
    EXPECT_TRUE(mac.userDefaults().boolForKey("launchAtLoginUserEnabled"));
    EXPECT_EQ(lines("INFO Registered global hotkey Ctrl+Option+Cmd+V (keyCode=9)").size(), 1u);
    EXPECT_EQ(lines("INFO Sidecar snapshot (startup): available=none, connected=none").size(), 1u);
}

TEST_F(MenuBarControllerTest, ABundleWithoutAVersionLaunchesAsTheFallbackVersion) {
    // Cleared before start(), which writes the launch line. With its entries the bundle gives
    // 3.4.5, as in the test above; without them the line falls back to 2.1.0.
    bundle->entries.clear();
    L10n::setOverrideLanguage("de");
    start();
    EXPECT_EQ(lines("INFO Halcyra launching"),
              std::vector<std::string>{"INFO Halcyra launching (v2.1.0, native SidecarCore, "
                                       "lang=de)"});
}

TEST_F(MenuBarControllerTest, AHotkeyConflictIsWarnedOnceAndTheMenuStillConnects) {
    // The shortcut is taken before start() tries to register it. The comparison covers all WARN
    // lines, so it also shows that the conflict produces just these two.
    mac.carbonEvents().occupyByOtherApplication(9, kShortcutModifiers);
    start();
    EXPECT_EQ(lines("WARN "),
              (std::vector<std::string>{
                  "WARN Failed to register global hotkey Ctrl+Option+Cmd+V: status=-9878",
                  "WARN Global hotkey Ctrl+Option+Cmd+V could not be registered (shortcut "
                  "conflict)"}));
    EXPECT_EQ(openMenu()[3], L10n::t("menu.connect_now"));
    click("menu.connect_now");
    EXPECT_EQ(lines("INFO Manual connect requested from menu").size(), 1u);
}

TEST_F(MenuBarControllerTest, LockingOnlyClosesTheGateAndWakingOnlyRefreshes) {
    addHeadset();
    // Off, so the headset in range starts no connect that would add transitions of its own.
    mac.userDefaults().setBool(false, "autoConnectEnabled");
    start();
    const auto before = transitions();

    sim::SimulatedWorld::current().loginSession().lockScreen();
    settle();
    auto& workspace = mac.platform().workspaceCenter;
    workspace.post(platform::workspaceScreensDidSleepNotification);
    settle();
    workspace.post(platform::workspaceScreensDidWakeNotification);
    settle();
    EXPECT_EQ(transitions(), before);
    // The one pause line names the screens' sleep, so the lock closed the gate without a line. The
    // session is still locked at the wake, which refreshes the devices without an unlock read.
    EXPECT_EQ(lines("INFO Pausing Sidecar polling & pending connect ("),
              std::vector<std::string>{
                  "INFO Pausing Sidecar polling & pending connect (screensDidSleep)"});
    EXPECT_EQ(lines("INFO Sidecar snapshot (systemWake)").size(), 1u);
    EXPECT_TRUE(lines("INFO Sidecar snapshot (screenUnlocked)").empty());
}

TEST_F(MenuBarControllerTest, TheDisplayGoingAwayWithoutAConnectedHeadsetEndsTheConnection) {
    screens.addScreen(virtualDisplay());
    addHeadset();
    // This decides where the ended connection leads: to disabled. The headset is in range but not
    // connected, so nothing speaks for keeping the connection as in DisplayGoneTest.
    mac.userDefaults().setBool(false, "autoConnectEnabled");
    start();
    screens.removeScreen(7);
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(transitions().back(), "INFO State transition [displayDisconnected]: "
                                    "connected(displaySummary: \"" +
                                        virtualDisplaySummary() + "\") -> disabled");
    EXPECT_EQ(heldAssertions(), 0u);
}

using ShutdownTest = MenuBarControllerTest;

TEST_F(ShutdownTest, ShutdownStopsEverythingOnceAndLeavesTheItem) {
    world.setConnectBehaviour(SidecarWorld::Fail{"Connection refused"});
    addHeadset();
    start();
    ASSERT_TRUE(waitForLine("INFO Scheduling retry/check timer in 1.5s"));
    const std::size_t logged = lines().size();

    // The second call must change nothing. A retry due after 1.5 seconds is pending here, and the
    // 60 seconds that follow would be ample for it to fire.
    controller->shutdown();
    controller->shutdown();
    pass(60.0);
    EXPECT_EQ(connectCalls(), 1u); // the retry never fired
    EXPECT_TRUE(mac.carbonEvents().registeredHotKeys().empty());
    EXPECT_EQ(mac.carbonEvents().installedHandlerCount(), 0u);
    auto& centers = sim::SimulatedWorld::current().distributedCenter();
    EXPECT_EQ(centers.observerCount(platform::screenIsLockedNotification), 0u);
    EXPECT_EQ(sim::SimulatedWorld::current().workspaceCenter().observerCount(), 0u);
    EXPECT_EQ(sim::SimulatedWorld::current().defaultCenter().observerCount(
                  platform::screenParametersNotification),
              0u);
    // No backup timer and no log line of its own; the item stays.
    EXPECT_EQ(lines().size(), logged);
    EXPECT_NE(item(), nullptr);
    // The symbol stays as it was while connecting, the state at the shutdown.
    EXPECT_EQ(symbol(), "arrow.triangle.2.circlepath");
}

TEST_F(ShutdownTest, ShutdownReleasesTheAssertionAndKeepsAFlashedTitle) {
    addHeadset();
    start();
    ASSERT_TRUE(runUntil([&] { return symbol() == "visionpro.fill"; }));
    settle();
    ASSERT_EQ(heldAssertions(), 1u);
    click("menu.connect_now");
    const std::string flashed = button().title();
    ASSERT_EQ(flashed, " " + L10n::t("flash.connected"));
    controller->shutdown();
    EXPECT_EQ(heldAssertions(), 0u);
    EXPECT_EQ(lines("INFO Released PreventUserIdleDisplaySleep assertion").size(), 1u);
    // Time passes to show that nothing puts the title back after the shutdown.
    pass(10.0);
    EXPECT_EQ(button().title(), flashed);
}

// Reports that were already on their way when the controller shut down find it shut down: no
// framework work starts and the displays are not kept awake again.
TEST_F(ShutdownTest, LateArrivalsAfterShutdownChangeNothing) {
    std::size_t transitionsAtShutdown = 0;
    const auto shutDown = [this, &transitionsAtShutdown] {
        // Calls are cleared and transitions counted right before the shutdown, so the checks below
        // see just what came after it. The log runs on through all the cases, which is why a count
        // is compared and not an empty list.
        world.clearCalls();
        transitionsAtShutdown = transitions().size();
        controller->shutdown();
    };
    struct Case {
        const char* name;
        std::function<void()> arrangeAndShutDown;
    };
    const std::vector<Case> cases = {
        {"a snapshot report",
         [&] {
             start();
             addHeadset();
             // A wake asks the bridge for a fresh read; the shutdown is queued right behind
             // the wake, so the read's report comes after it.
             mac.platform().workspaceCenter.post(platform::workspaceDidWakeNotification);
             dispatch::MainQueue::shared().async(shutDown);
             dispatch::RunLoop::main().runUntilIdle();
         }},
        {"a hotkey press handled before",
         [&] {
             start();
             // No turn of the run loop lies between the accepted press and the shutdown, so
             // whatever the handler queued for the main loop runs after it.
             ASSERT_EQ(mac.carbonEvents().sendHotKeyPressedEvent(
                           platform::EventHotKeyID{platform::fourCharCode("HLCY"), 1}),
                       platform::noErr);
             shutDown();
         }},
        {"a connect completion",
         [&] {
             world.setConnectBehaviour(SidecarWorld::NeverComplete{});
             addHeadset();
             start();
             ASSERT_TRUE(waitForLine("INFO Executing native connect"));
             // The log line alone is not enough: the call is made on another thread, and one that
             // arrived after clearCalls() would count as made after the shutdown.
             ASSERT_TRUE(waitForOtherThreads([&] { return world.pendingCount() == 1; }));
             shutDown();
             world.completePending();
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        dropController();
        world.reset();
        testCase.arrangeAndShutDown();
        pass(60.0);
        EXPECT_EQ(connectCalls(), 0u);
        EXPECT_EQ(heldAssertions(), 0u);
        EXPECT_EQ(transitions().size(), transitionsAtShutdown);
    }
    // The first case's report did come, after the shutdown.
    EXPECT_EQ(lines("INFO Sidecar snapshot (systemWake): available=Apple Vision Pro").size(), 1u);
}

} // namespace
} // namespace halcyra::testing
