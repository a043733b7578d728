/*
 * Drives the menu bar controller through its menu entries and its global hotkey and checks the
 * effect on the log, the status button, the stored preferences and the simulated Mac. A test
 * arranges screens, devices or preferences, calls start(), clicks and then reads the logged state
 * transitions, which give their reason in brackets. Device answers arrive later, so tests wait
 * with runUntil, settle or pass before they look. Two fixtures extend the shared one: one begins
 * with a connection whose display is gone, the other answers the keyword dialog.
 */
#include "MenuBarControllerTestSupport.h"
#include "SimulatedMac/SimCarbonEvents.h"
#include "SimulatedMac/SimulatedWorld.h"

namespace halcyra::testing {
namespace {

using sim::SidecarWorld;
using sim::SimAlertAnswer;

constexpr std::uint32_t kShortcutModifiers = 0x1900;

std::string connectedTo(const std::string& summary) {
    return "connected(displaySummary: \"" + summary + "\")";
}

// The display is there before start(), so the controller is already connected when the click
// comes. The click's check finds the display and the request ends there, with a flash and no
// native connect.
TEST_F(MenuBarControllerTest, ConnectNowWhileTheDisplayIsPresentOnlyConfirmsIt) {
    screens.addScreen(virtualDisplay());
    start();
    // A new summary shows the pre-check's event as a transition.
    screens.replaceScreen(7, virtualDisplay(7, "Mac Virtual Display 2"));
    click("menu.connect_now");
    // The left side still has the old summary, so the change of screen had not been reported
    // before the click; the check itself read the new name.
    EXPECT_EQ(transitions().back(),
              "INFO State transition [manualPrecheck]: " + connectedTo(virtualDisplaySummary()) +
                  " -> " + connectedTo("Mac Virtual Display 2 (3840\u00d72160)"));
    EXPECT_EQ(button().title(), " " + L10n::t("flash.connected"));
    EXPECT_EQ(lines("INFO Manual connect requested from "),
              std::vector<std::string>{"INFO Manual connect requested from menu"});
    EXPECT_TRUE(lines("INFO Executing native connect").empty());
}

// Connected with the headset's display, which then vanishes while the framework keeps the
// device connected.
class DisplayGoneTest : public MenuBarControllerTest {
protected:
    // The device is marked connected before start(), so the controller starts out connected, which
    // the symbol confirms before the display goes. The waits at the end let the loss be handled,
    // so the tests begin after the connection was verified.
    void SetUp() override {
        const auto key = addHeadset("Living Room Vision Pro");
        world.setConnected(key, true);
        start();
        ASSERT_EQ(symbol(), "visionpro.fill");
        screens.removeVirtualDisplay();
        dispatch::RunLoop::main().runUntilIdle();
        settle();
    }
};

// The controller asks for a fresh read instead of telling the engine, and a connect request is
// answered from the connected device.
TEST_F(DisplayGoneTest, TheConnectionIsVerifiedAndConnectNowNamesTheConnectedDevice) {
    // The loss leads to one verifying read and to no transition, because the device is still
    // connected. With a headset that is not connected the same loss ends the connection, as the
    // lifecycle tests show.
    EXPECT_EQ(lines("INFO Sidecar snapshot (displayDisconnectedVerify)").size(), 1u);
    EXPECT_TRUE(lines("INFO State transition [displayDisconnected]").empty());
    EXPECT_EQ(symbol(), "visionpro.fill");

    click("menu.connect_now");
    // With no display left, the check goes on to the device, hence the reason
    // manualPrecheckSidecar where a present display gives manualPrecheck.
    EXPECT_EQ(transitions().back(), "INFO State transition [manualPrecheckSidecar]: " +
                                        connectedTo(virtualDisplaySummary()) + " -> " +
                                        connectedTo("Living Room Vision Pro"));
    EXPECT_EQ(button().title(), " " + L10n::t("flash.connected"));
    EXPECT_EQ(connectCalls(), 0u);
}

// Switching auto-connect off keeps the connection, which it now knows by the device's name.
TEST_F(DisplayGoneTest, TheAutoConnectToggleReportsTheConnectionByTheDevicesName) {
    // The preference reads true until stored, so this first click turns it off. From armed the
    // same click leads to disabled; a live connection stays connected.
    click("menu.auto_connect");
    EXPECT_EQ(transitions().back(),
              "INFO State transition [toggleAutoConnect]: " + connectedTo(virtualDisplaySummary()) +
                  " -> " + connectedTo("Living Room Vision Pro"));
}

TEST_F(MenuBarControllerTest, ConnectNowAndTheHotkeyAskTheEngineWithTheirSource) {
    start();
    click("menu.connect_now");
    ASSERT_TRUE(mac.carbonEvents().pressHotKey(9, kShortcutModifiers));
    dispatch::RunLoop::main().runUntilIdle();

    // The hotkey's attempt supersedes the menu's in the same state, so only one transition.
    EXPECT_EQ(transitions(),
              std::vector<std::string>{"INFO State transition [manualConnect(menu)]: armed -> "
                                       "connecting(deviceName: nil, attempt: 1, manual: true)"});
    EXPECT_EQ(lines("INFO Manual connect requested from "),
              (std::vector<std::string>{"INFO Manual connect requested from menu",
                                        "INFO Manual connect requested from globalHotkey"}));
    // The last line belongs to the hotkey: the second request got a new attemptID, while the
    // attempt count in the state stays at 1. No headset was added, so target and id are open. A
    // manual request has a 15-second wait window where the automatic ones in the core tests have
    // 0.0.
    EXPECT_EQ(lines("INFO Executing native connect").back(),
              "INFO Executing native connect: target=auto, id=any, manual=true, "
              "waitWindow=15.0s, attemptID=2");
}

// A refused disconnect flashes the failure's own message and leaves the connected symbol; a
// successful one changes the symbol, releases the assertion and suppresses the engine. Both
// completions come later, so the test waits for the flashed title.
TEST_F(MenuBarControllerTest, DisconnectNowTellsTheEngineOnlyWhenItWorked) {
    const auto key = addHeadset();
    world.setConnected(key, true);
    start();
    ASSERT_EQ(heldAssertions(), 1u);

    world.setDisconnectBehaviour(SidecarWorld::Fail{"Headset refused"});
    click("menu.disconnect_now");
    ASSERT_TRUE(runUntil([&] { return button().title() == " Headset refused"; }));
    EXPECT_EQ(symbol(), "visionpro.fill");

    world.setDisconnectBehaviour(SidecarWorld::Succeed{});
    click("menu.disconnect_now");
    ASSERT_TRUE(runUntil([&] { return button().title() == " " + L10n::t("flash.disconnected"); }));
    EXPECT_EQ(symbol(), "visionpro.slash");
    EXPECT_EQ(lines("INFO Manual disconnect requested from menu").size(), 2u);
    EXPECT_EQ(heldAssertions(), 0u);
    // The headset is still in sight: suppressed until it has been gone a while. Whichever
    // report of the end came first (the completion, the display, the bridge's fresh read) made
    // the one transition.
    const auto ended = transitions();
    EXPECT_EQ(std::count_if(ended.begin(), ended.end(),
                            [](const std::string& line) {
                                return line.ends_with("-> suppressedAfterManualDisconnect");
                            }),
              1);
}

// The agent's main promise: after a disconnect it holds back while the headset stays, and
// connects again once the headset was gone 15 seconds and comes back.
TEST_F(MenuBarControllerTest, AfterADisconnectItHoldsBackUntilTheHeadsetWasAwayAWhile) {
    const auto key = addHeadset();
    start();
    ASSERT_TRUE(runUntil([&] { return symbol() == "visionpro.fill"; }));
    click("menu.disconnect_now");
    ASSERT_TRUE(runUntil([&] { return button().title() == " " + L10n::t("flash.disconnected"); }));
    // Twenty seconds is longer than the 15-second absence wait, so this shows that the wait does
    // not run from the disconnect. The one call is the automatic connect after the start.
    pass(20.0); // still in sight: no attempt
    EXPECT_EQ(connectCalls(), 1u);

    world.removeDevice(key);
    pass(0.2);
    EXPECT_EQ(lines("INFO Scheduling absence re-arm timer in 15.0s").size(), 1u);
    pass(15.0);
    ASSERT_TRUE(runUntil([&] { return symbol() == "visionpro"; }));
    EXPECT_EQ(lines("INFO Sidecar snapshot (absenceTimer)").size(), 1u);
    EXPECT_EQ(lines("INFO State transition [absenceTimerFired]"),
              std::vector<std::string>{"INFO State transition [absenceTimerFired]: "
                                       "suppressedAfterManualDisconnect -> armed"});

    addHeadset();
    pass(0.2);
    ASSERT_TRUE(runUntil([&] { return symbol() == "visionpro.fill"; }));
    EXPECT_EQ(connectCalls(), 2u);
}

TEST_F(MenuBarControllerTest, AutoConnectTogglesTheStoredValueAndTellsTheEngine) {
    start();
    click("menu.auto_connect");
    // boolForKey gives false for a missing key too, so the presence check is what shows that false
    // was really stored. The controller itself reads a missing key as true.
    EXPECT_EQ(mac.userDefaults().hasObjectForKey("autoConnectEnabled"), true);
    EXPECT_FALSE(mac.userDefaults().boolForKey("autoConnectEnabled"));
    click("menu.auto_connect");
    EXPECT_TRUE(mac.userDefaults().boolForKey("autoConnectEnabled"));
    EXPECT_EQ(transitions(), (std::vector<std::string>{
                                 "INFO State transition [toggleAutoConnect]: armed -> disabled",
                                 "INFO State transition [toggleAutoConnect]: disabled -> armed"}));
}

TEST_F(MenuBarControllerTest, PreventSleepTouchesTheAssertionOnlyWhileConnected) {
    start();
    // Create calls are compared, not assertions held, so that one taken and dropped at once would
    // show up too.
    const int createdBefore = sim::SimulatedWorld::current().powerAssertions().createCallCount();
    // The preference starts out true, so the three clicks turn it off, on and off again. Without a
    // connection the click just stores the value; on a live connection it takes or releases the
    // assertion at once.
    click("menu.prevent_sleep");
    EXPECT_FALSE(mac.userDefaults().boolForKey("preventDisplaySleep"));
    EXPECT_EQ(sim::SimulatedWorld::current().powerAssertions().createCallCount(), createdBefore);

    screens.addScreen(virtualDisplay());
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(heldAssertions(), 0u); // the preference is off
    click("menu.prevent_sleep");
    EXPECT_EQ(heldAssertions(), 1u);
    click("menu.prevent_sleep");
    EXPECT_EQ(heldAssertions(), 0u);
    EXPECT_EQ(transitions().size(), 1u); // only the display's
}

class KeywordDialogTest : public MenuBarControllerTest {
protected:
    void save(const std::string& text) {
        // The answer is queued before the click, because the click opens the dialog, which takes
        // its answer from the queue.
        sim::SimulatedWorld::current().alerts().enqueueAnswer(SimAlertAnswer::save(text));
        clickAt(9); // titled with the keyword once one is stored
        settle();
    }
};

TEST_F(KeywordDialogTest, SavingStoresTheTrimmedKeywordAndHandsItToTheBridge) {
    mac.userDefaults().setString("Apple", "customDeviceKeyword");
    // With auto-connect on, a headset in range would start a connect. Off, the menu's sensor line
    // stays at ready and shows which of the two devices the keyword picks.
    mac.userDefaults().setBool(false, "autoConnectEnabled");
    addHeadset("Apple Vision Pro");
    world.addDevice(
        sim::SimSidecarDevice::make(kOtherHeadsetID, "Studio Headset", "RealityDevice14,1", true));
    start();
    EXPECT_EQ(openMenu()[1], L10n::f("menu.sensor.ready", {"Apple Vision Pro"}) + " [disabled]");
    save("  Studio Headset  ");

    const auto shown = sim::SimulatedWorld::current().alerts().records();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].messageText, L10n::t("keyword.title"));
    EXPECT_EQ(shown[0].informativeText, L10n::t("keyword.message"));
    EXPECT_EQ(shown[0].buttons,
              (std::vector<std::string>{L10n::t("common.save"), L10n::t("common.cancel")}));
    EXPECT_TRUE(shown[0].hasTextField);
    EXPECT_EQ(shown[0].fieldInitialText, "Apple");
    EXPECT_EQ(shown[0].fieldPlaceholder, L10n::t("keyword.placeholder"));
    EXPECT_EQ(shown[0].fieldWidth, 288);
    EXPECT_EQ(shown[0].fieldHeight, 24);
    EXPECT_EQ(sim::SimulatedWorld::current().application().activationCount(), 1);

    EXPECT_EQ(mac.userDefaults().stringForKey("customDeviceKeyword"), "Studio Headset");
    // The relay refresh re-read the devices with the new keyword.
    EXPECT_EQ(lines("INFO Sidecar snapshot (customKeywordChanged)").size(), 1u);
    EXPECT_EQ(openMenu()[1], L10n::f("menu.sensor.ready", {"Studio Headset"}) + " [disabled]");
    EXPECT_EQ(openMenu()[9], L10n::f("menu.custom_keyword_value", {"Studio Headset"}));

    save("");
    EXPECT_EQ(mac.userDefaults().stringForKey("customDeviceKeyword"), "");
    EXPECT_EQ(openMenu()[1], L10n::f("menu.sensor.ready", {"Apple Vision Pro"}) + " [disabled]");
    EXPECT_EQ(openMenu()[9], L10n::t("menu.custom_keyword"));
}

TEST_F(KeywordDialogTest, CancellingChangesNothing) {
    mac.userDefaults().setString("Old", "customDeviceKeyword");
    start();
    // Save is the first button and Cancel the second. The answer carries typed text all the same,
    // which shows that Cancel discards it.
    sim::SimulatedWorld::current().alerts().enqueueAnswer(
        {platform::Alert::secondButtonReturn, "New"});
    clickAt(9);
    settle();
    EXPECT_EQ(mac.userDefaults().stringForKey("customDeviceKeyword"), "Old");
    EXPECT_TRUE(lines("INFO Sidecar snapshot (customKeywordChanged)").empty());
}

// Until the save, the screen is present but not taken for a headset's, so the engine is armed. The
// keyword comes with 30 leading spaces and in small letters and still matches "Lab Headset 2": it
// is trimmed, case does not count and part of the name is enough.
TEST_F(KeywordDialogTest, AKeywordMatchingAPresentScreenReportsItsDisplay) {
    screens.addScreen(sim::SimScreens::SimScreen::display(9, "Lab Headset 2", 1920, 1080));
    start();
    EXPECT_EQ(symbol(), "visionpro");
    save(std::string(30, ' ') + "lab headset");

    const auto found = lines();
    const auto matched =
        std::find(found.begin(), found.end(),
                  "INFO State transition [customKeywordDisplayMatched]: armed -> " +
                      connectedTo("Lab Headset 2 (1920\u00d71080)"));
    const auto refreshed = std::find_if(found.begin(), found.end(), [](const std::string& line) {
        return line.rfind("INFO Sidecar snapshot (customKeywordChanged)", 0) == 0;
    });
    // Both lines have to exist before their order means anything: with the second one missing, its
    // iterator would be end() and the comparison would pass.
    ASSERT_NE(matched, found.end());
    ASSERT_NE(refreshed, found.end());
    EXPECT_LT(matched, refreshed);
    // The detector's restart took the new keyword as a silent baseline.
    EXPECT_TRUE(lines("INFO Display state changed").empty());
    // Taking the screen away shows that the detector now watches by the new keyword, since it
    // reports the loss of a screen that did not count before.
    screens.removeScreen(9);
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(
        lines("INFO Display state changed"),
        std::vector<std::string>{"INFO Display state changed: connected=false, summary=none"});
}

TEST_F(MenuBarControllerTest, ExportDiagnosticsDumpsIntoTheLogAndRevealsIt) {
    start();
    click("menu.export_diagnostics");
    ASSERT_TRUE(
        runUntil([] { return !sim::SimulatedWorld::current().workspace().reveals().empty(); }));
    EXPECT_EQ(sim::SimulatedWorld::current().workspace().reveals(),
              (std::vector<std::vector<std::filesystem::path>>{{log.logger().logFileURL()}}));
    const auto dump = lines("INFO ");
    EXPECT_NE(std::find(dump.begin(), dump.end(), "INFO StateMachine=armed"), dump.end());
    EXPECT_NE(std::find(dump.begin(), dump.end(), "INFO ActiveVirtualScreen=none"), dump.end());
}

} // namespace
} // namespace halcyra::testing
