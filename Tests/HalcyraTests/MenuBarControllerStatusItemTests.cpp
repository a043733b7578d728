/*
 * Checks the status item's image, title and tooltip, and the display-sleep assertion that goes
 * with a connection. The tests change the world by menu clicks, headsets, screens and a sleep
 * notification, then read the item or the log. Time is the manual clock's, moved by pass, while
 * work on other threads is awaited with runUntil or waitForOtherThreads. Because a flash is text
 * in the button's title and the state shows in symbol and tooltip, the two are checked apart from
 * each other.
 */
#include "MenuBarControllerTestSupport.h"
#include "Platform/SystemNotificationNames.h"
#include "SimulatedMac/SimulatedWorld.h"

namespace halcyra::testing {
namespace {

using sim::SidecarWorld;

TEST_F(MenuBarControllerTest, TheItemIsMadeOnceWithItsImageBeforeTheTitleAndAMenu) {
    start();
    ASSERT_EQ(sim::SimulatedWorld::current().statusBar().items().size(), 1u);
    EXPECT_EQ(item()->length(), platform::StatusBar::variableLength);
    EXPECT_EQ(button().imagePosition(), platform::StatusBarButton::ImagePosition::imageLeading);
    EXPECT_EQ(symbol(), "visionpro");
    ASSERT_NE(button().image(), nullptr);
    EXPECT_TRUE(button().image()->isTemplate());
    EXPECT_EQ(button().image()->accessibilityDescription(), L10n::t("tooltip.armed"));
    EXPECT_EQ(button().title(), "");
    EXPECT_EQ(button().toolTip(), L10n::t("tooltip.armed"));
    ASSERT_NE(item()->menu(), nullptr);
    EXPECT_FALSE(item()->menu()->autoenablesItems());
}

// Each state's symbol and tooltip, reached the way the agent reaches it.
TEST_F(MenuBarControllerTest, TheSymbolAndTooltipFollowTheState) {
    // Success must come from completePending further down, so the connecting symbol cannot flip to
    // connected before it is checked.
    world.setConnectBehaviour(SidecarWorld::NeverComplete{});
    start();

    click("menu.connect_now"); // no headset: a manual attempt waiting for one
    EXPECT_EQ(symbol(), "arrow.triangle.2.circlepath");
    EXPECT_EQ(button().toolTip(),
              L10n::f("tooltip.connecting_manual", {L10n::t("device.searching")}));

    click("menu.auto_connect"); // a manual attempt goes on with auto-connect off
    EXPECT_EQ(symbol(), "arrow.triangle.2.circlepath");
    // The attempt takes its deadline from the clock when it begins to wait. Moving the clock by 15
    // s before that would leave the deadline still ahead, and the symbol would never change.
    ASSERT_TRUE(waitUntilTheAttemptWaits());
    pass(15.0); // the wait window runs out: the resting state is disabled now
    ASSERT_TRUE(runUntil([&] { return symbol() == "pause.circle"; }));
    EXPECT_EQ(button().toolTip(), L10n::t("tooltip.disabled"));

    // With no headset in sight, switching auto-connect back on only returns the item to its armed
    // look; the headset added next is what starts the automatic attempt.
    click("menu.auto_connect");
    EXPECT_EQ(symbol(), "visionpro");
    addHeadset("Living Room Vision Pro");
    pass(0.2); // the framework's notifications settle
    ASSERT_TRUE(runUntil([&] { return symbol() == "arrow.triangle.2.circlepath"; }));
    EXPECT_EQ(button().toolTip(), L10n::f("tooltip.connecting_auto", {"Living Room Vision Pro"}));

    ASSERT_TRUE(waitForOtherThreads([&] { return world.pendingCount() == 1; }));
    ASSERT_EQ(world.completePending(), 1u);
    ASSERT_TRUE(runUntil([&] { return symbol() == "visionpro.fill"; }));
    EXPECT_EQ(button().toolTip(), L10n::f("tooltip.connected", {virtualDisplaySummary()}));

    world.setDisconnectBehaviour(SidecarWorld::Succeed{});
    click("menu.disconnect_now");
    // The title begins with a space because it stands right after the image.
    ASSERT_TRUE(runUntil([&] { return button().title() == " " + L10n::t("flash.disconnected"); }));
    // A disconnect asked for by the user rests in the suppressed state, not in the armed one,
    // although auto-connect is on.
    EXPECT_EQ(symbol(), "visionpro.slash");
    EXPECT_EQ(button().toolTip(), L10n::t("tooltip.suppressed"));
}

// The first flash, at 0 s, would end at 3.5 s. The second, at 2 s, moves the end to 5.5 s, so the
// title must still be there at 5 s and be gone after another 0.5 s.
TEST_F(MenuBarControllerTest, AFlashShowsForThreeAndAHalfSecondsAndASecondOneRestartsIt) {
    screens.addScreen(virtualDisplay());
    start();
    click("menu.connect_now"); // already connected: confirmed with a flash
    const std::string flashed = " " + L10n::t("flash.connected");
    EXPECT_EQ(button().title(), flashed);

    pass(2.0);
    click("menu.connect_now");
    EXPECT_EQ(button().title(), flashed);
    pass(3.0); // 5 s after the first, 3 s after the second flash
    EXPECT_EQ(button().title(), flashed);

    // A state change during the flash changes symbol and tooltip at once, not the title.
    screens.removeScreen(7);
    // The screen change reaches the controller through the main loop, so the loop has to run
    // before the symbol is read.
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(symbol(), "visionpro.slash");
    EXPECT_EQ(button().title(), flashed);

    pass(0.5);
    EXPECT_EQ(button().title(), "");
}

TEST_F(MenuBarControllerTest, WithoutSymbolImagesTheItemReadsVP) {
    // Set before start, so that the item's first drawing already finds no image.
    sim::SimulatedWorld::current().symbolImages().setAvailable(false);
    screens.addScreen(virtualDisplay());
    start();
    EXPECT_EQ(button().image(), nullptr);
    EXPECT_EQ(button().title(), "VP");
    EXPECT_EQ(button().toolTip(), L10n::f("tooltip.connected", {virtualDisplaySummary()}));

    click("menu.connect_now");
    // VP takes the image's place and stays in front of the flash, so when the flash expires the
    // title falls back to VP and not to an empty string.
    EXPECT_EQ(button().title(), "VP " + L10n::t("flash.connected"));
    pass(3.5);
    EXPECT_EQ(button().title(), "VP");

    // Decided afresh at every update.
    sim::SimulatedWorld::current().symbolImages().setAvailable(true);
    // Toggling auto-connect while connected leaves the state as it is but redraws the item, which
    // is enough for the image to replace the VP text.
    click("menu.auto_connect");
    EXPECT_EQ(symbol(), "visionpro.fill");
    EXPECT_EQ(button().title(), "");
}

TEST_F(MenuBarControllerTest, WithoutAButtonTheStateStillChangesAndFlashesExpire) {
    sim::SimulatedWorld::current().statusBar().setItemsHaveButtons(false);
    screens.addScreen(virtualDisplay());
    start();
    ASSERT_NE(item(), nullptr);
    // Without a button, the symbol and button helpers would dereference null, so this test judges
    // by the log instead.
    EXPECT_EQ(item()->button(), nullptr);
    click("menu.connect_now"); // the flash only schedules its clearing
    pass(3.5);
    // The count covers the start, the click and the flash's expiry together: connecting while
    // already connected adds no transition.
    EXPECT_EQ(transitions().size(), 1u);
}

// The engine's display-sleep request honours the preference; the release never waits for it.
TEST_F(MenuBarControllerTest, TheAssertionFollowsTheConnectionAndThePreference) {
    // An empty preference means the key is removed, which must count the same as on: one assertion
    // held while connected.
    struct Case {
        const char* name;
        std::optional<bool> preference;
        std::size_t heldWhileConnected;
    };
    for (const Case& testCase :
         {Case{"preference absent", std::nullopt, 1}, Case{"preference on", true, 1},
          Case{"preference off", false, 0}}) {
        SCOPED_TRACE(testCase.name);
        // The previous case's controller has to go before screens and preferences change. It would
        // otherwise react to them, and start would reuse it instead of building a new one.
        dropController();
        screens.setScreens({builtInPanel()});
        if (testCase.preference) {
            mac.userDefaults().setBool(*testCase.preference, "preventDisplaySleep");
        } else {
            mac.userDefaults().removeObjectForKey("preventDisplaySleep");
        }
        start();
        screens.addScreen(virtualDisplay());
        dispatch::RunLoop::main().runUntilIdle();
        EXPECT_EQ(symbol(), "visionpro.fill");
        EXPECT_EQ(heldAssertions(), testCase.heldWhileConnected);
        screens.removeScreen(7);
        dispatch::RunLoop::main().runUntilIdle();
        // Zero in every case, including the one with the preference off, where nothing was held to
        // begin with.
        EXPECT_EQ(heldAssertions(), 0u);
    }
}

TEST_F(MenuBarControllerTest, AManualConnectWaitsItsWindowAndReportsWhatTheBridgeSaid) {
    start();
    click("menu.connect_now");
    EXPECT_EQ(button().title(), " " + L10n::t("flash.connecting"));
    ASSERT_TRUE(waitUntilTheAttemptWaits());
    pass(15.0);
    ASSERT_TRUE(runUntil([&] { return symbol() == "visionpro"; }));
    settle();

    // Comparing the whole list also proves that a single connect was executed. With no headset and
    // no keyword chosen, the target is auto and the id is any.
    EXPECT_EQ(lines("INFO Executing native connect"),
              std::vector<std::string>{"INFO Executing native connect: target=auto, id=any, "
                                       "manual=true, waitWindow=15.0s, attemptID=1"});
    // The attemptID matches the one in the connect line above, which ties the result to the
    // attempt that was started.
    EXPECT_EQ(transitions().back(),
              "INFO State transition [connectAttemptFinished(success=false, attemptID=1)]: "
              "connecting(deviceName: nil, attempt: 1, manual: true) -> armed");
    // The flash carries the bridge's own message and has replaced the connecting flash from the
    // click.
    EXPECT_EQ(button().title(), " " + L10n::t("sidecar.timeout_not_found"));
}

// A connect that the system's sleep cancels still reports, as a failure of the attempt it was
// started as.
TEST_F(MenuBarControllerTest, ASleepCancelsTheConnectInProgressWhichReportsAFailure) {
    start();
    click("menu.connect_now");
    mac.platform().workspaceCenter.post(platform::workspaceWillSleepNotification);
    dispatch::RunLoop::main().runUntilIdle();
    pass(0.1); // the waiting attempt notices the cancel
    // Only about 0.1 s of the 15 s window has passed, so the return to armed comes from the cancel
    // and not from a timeout.
    ASSERT_TRUE(runUntil([&] { return symbol() == "visionpro"; }));
    settle();

    EXPECT_EQ(
        lines("INFO Pausing"),
        std::vector<std::string>{"INFO Pausing Sidecar polling & pending connect (willSleep)"});
    EXPECT_EQ(transitions().back(),
              "INFO State transition [connectAttemptFinished(success=false, attemptID=1)]: "
              "connecting(deviceName: nil, attempt: 1, manual: true) -> armed");
    // The log line is the same as after a timeout; the flashed message is what tells a cancel
    // apart.
    EXPECT_EQ(button().title(), " " + L10n::t("sidecar.cancelled"));
}

TEST_F(MenuBarControllerTest, ASuccessfulConnectWithItsDisplayInSightConnectsAtOnce) {
    // Added before start, so the automatic attempt finds its headset without waiting.
    addHeadset();
    start();
    ASSERT_TRUE(runUntil([&] { return symbol() == "visionpro.fill"; }));
    settle();
    // No display check was needed: the display was there when the success came back.
    EXPECT_TRUE(lines("INFO Scheduling retry/check timer").empty());
    // No preference was stored, and an absent one counts as on.
    EXPECT_EQ(heldAssertions(), 1u);
    EXPECT_EQ(button().toolTip(), L10n::f("tooltip.connected", {virtualDisplaySummary()}));
}

} // namespace
} // namespace halcyra::testing
