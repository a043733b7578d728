/*
 * Checks the status item's menu as the user would read it. The tests start the controller on the
 * simulated Mac, let openMenu turn the entries into strings with suffixes such as [disabled] or
 * [on], and compare them by position. Entries are picked through click, which finds them by
 * localized title. Connects finish on other threads, so a test waits for a log line or a symbol
 * before it opens the menu again.
 */
#include "MenuBarControllerTestSupport.h"

namespace halcyra::testing {
namespace {

using sim::SidecarWorld;

TEST_F(MenuBarControllerTest, TheMenuListsItsThirteenEntriesInOrder) {
    start();
    EXPECT_EQ(openMenu(), (std::vector<std::string>{
                              L10n::t("menu.status.armed") + " [disabled]",
                              L10n::t("menu.sensor.none") + " [disabled]",
                              "---",
                              L10n::t("menu.connect_now"),
                              L10n::t("menu.disconnect_now") + " [disabled]",
                              "---",
                              L10n::t("menu.auto_connect") + " [on]",
                              L10n::t("menu.prevent_sleep") + " [on]",
                              L10n::t("menu.launch_at_login") + " [on]", // installed on first run
                              L10n::t("menu.custom_keyword"),
                              "---",
                              L10n::t("menu.export_diagnostics"),
                              L10n::t("menu.quit") + " [key q]",
                          }));
    // Rebuilt, not appended to, at every opening.
    EXPECT_EQ(openMenu().size(), 13u);
}

TEST_F(MenuBarControllerTest, TheMenuReadsTheFactsAfreshAtEachOpening) {
    // The connect stays pending until completePending is called, which holds the connecting state
    // still while the menu is read.
    world.setConnectBehaviour(SidecarWorld::NeverComplete{});
    addHeadset("Studio Vision Pro");
    start();
    ASSERT_TRUE(waitForLine("INFO Executing native connect"));
    auto menu = openMenu();
    EXPECT_EQ(menu[0],
              L10n::f("menu.status.connecting_auto", {1, "Studio Vision Pro"}) + " [disabled]");
    EXPECT_EQ(menu[1], L10n::f("menu.sensor.ready", {"Studio Vision Pro"}) + " [disabled]");
    // Separators count as positions: 0 status, 1 sensor, 2 separator, 3 connect, 4 disconnect.
    EXPECT_EQ(menu[4], L10n::t("menu.disconnect_now") + " [disabled]");

    // Connected: the connected headset is named even though another one is in sight, and
    // Disconnect now is offered.
    addHeadset("Spare Vision Pro", kOtherHeadsetID);
    // The framework receives the connect on another thread; completing before it is pending would
    // return 0 instead of 1.
    ASSERT_TRUE(waitForOtherThreads([&] { return world.pendingCount() == 1; }));
    ASSERT_EQ(world.completePending(), 1u);
    ASSERT_TRUE(runUntil([&] { return symbol() == "visionpro.fill"; }));
    pass(0.2); // the framework's notifications settle and the bridge reads the lists again
    menu = openMenu();
    EXPECT_EQ(menu[0], L10n::f("menu.status.connected", {virtualDisplaySummary()}) + " [disabled]");
    EXPECT_EQ(menu[1], L10n::f("menu.sensor.connected", {"Studio Vision Pro"}) + " [disabled]");
    EXPECT_EQ(menu[4], L10n::t("menu.disconnect_now"));

    // The switches and the keyword as stored now.
    mac.userDefaults().setBool(false, "preventDisplaySleep");
    mac.userDefaults().setString("Studio", "customDeviceKeyword");
    // The entry began as on, so this click removes the launch agent's file and the next one brings
    // the entry back to on.
    click("menu.launch_at_login");
    menu = openMenu();
    // Compared without a suffix, so equality also proves the switch is off.
    EXPECT_EQ(menu[7], L10n::t("menu.prevent_sleep"));
    EXPECT_EQ(menu[8], L10n::t("menu.launch_at_login"));
    EXPECT_EQ(menu[9], L10n::f("menu.custom_keyword_value", {"Studio"}));
    EXPECT_FALSE(
        std::filesystem::exists(home.path() / "Library/LaunchAgents/com.quorvel.Halcyra.plist"));
    click("menu.launch_at_login");
    EXPECT_EQ(openMenu()[8], L10n::t("menu.launch_at_login") + " [on]");
}

TEST_F(MenuBarControllerTest, AManualAttemptWithoutAHeadsetShowsItsAttemptAndWaits) {
    start();
    click("menu.connect_now");
    EXPECT_EQ(openMenu()[0],
              L10n::f("menu.status.connecting_manual", {1, L10n::t("menu.status.waiting_device")}) +
                  " [disabled]");
}

} // namespace
} // namespace halcyra::testing
