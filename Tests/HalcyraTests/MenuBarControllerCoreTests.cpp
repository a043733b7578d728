/*
 * Checks what the controller does by itself: how it reads and stores preferences, what it finds at
 * boot, and when it connects, retries, waits and polls. make() builds a controller without
 * starting it, which is enough for the preference tests; the others arrange the simulated session,
 * screens and devices, call start() and let time pass. Order matters: a condition set before
 * start() is found at boot, one set later arrives as a report. The log is the main record of what
 * happened and why.
 */
#include "MenuBarControllerTestSupport.h"
#include "Platform/SystemNotificationNames.h"
#include "SimulatedMac/SimulatedWorld.h"

namespace halcyra::testing {
namespace {

using sim::SidecarWorld;

TEST_F(MenuBarControllerTest, PreferencesReadTrueUntilSomethingIsStored) {
    struct Case {
        const char* name;
        std::function<void(platform::UserDefaults&)> store;
        bool autoConnect;
        bool preventSleep;
    };
    const std::vector<Case> cases = {
        {"empty database", [](auto&) {}, true, true},
        {"both stored false",
         [](auto& d) {
             d.setBool(false, "autoConnectEnabled");
             d.setBool(false, "preventDisplaySleep");
         },
         false, false},
        {"stored true and text",
         [](auto& d) {
             d.setBool(true, "autoConnectEnabled");
             // A stored value of another type still ends the default: the text "no" counts as
             // present and reads as false.
             d.setString("no", "preventDisplaySleep");
         },
         true, false},
    };
    // One controller serves all the cases and is made before their values are stored, so the
    // getters have to read the database at each call and may not keep a copy.
    auto& controller = make();
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        mac.userDefaults().removeObjectForKey("autoConnectEnabled");
        mac.userDefaults().removeObjectForKey("preventDisplaySleep");
        testCase.store(mac.userDefaults());
        EXPECT_EQ(controller.autoConnectEnabled(), testCase.autoConnect);
        EXPECT_EQ(controller.preventDisplaySleepEnabled(), testCase.preventSleep);
    }
    EXPECT_EQ(controller.customDeviceKeyword(), "");
}

TEST_F(MenuBarControllerTest, TheKeywordIsStoredTrimmedAndCutToSixtyFourCharacters) {
    const std::string e = "e\u0301"; // one character of two code points
    const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467"; // one character
    // The limit counts what a reader sees as one character, not code points or bytes. This string
    // is 64 characters but 128 code points and 192 bytes; two more accented letters are cut off.
    // The family emoji is five code points, yet after 63 letters it is the 64th character, so it
    // stays whole and the z goes.
    std::string sixtyFourAccented;
    for (int i = 0; i < 64; ++i) {
        sixtyFourAccented += e;
    }
    struct Case {
        std::string given;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"  \tLab\n", "Lab"},
        {std::string(70, 'x'), std::string(64, 'x')},
        {" \u3000\u00a0\r\n", ""},
        {sixtyFourAccented + e + e, sixtyFourAccented},
        {std::string(63, 'y') + family + "z", std::string(63, 'y') + family},
        {"Studio \u2028Headset", "Studio \u2028Headset"}, // inner white space stays
    };
    auto& controller = make();
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.given);
        controller.setCustomDeviceKeyword(testCase.given);
        EXPECT_TRUE(mac.userDefaults().hasObjectForKey("customDeviceKeyword"));
        EXPECT_EQ(mac.userDefaults().stringForKey("customDeviceKeyword"), testCase.stored);
        EXPECT_EQ(controller.customDeviceKeyword(), testCase.stored);
    }
}

// The whole automatic series through the real timers: two retries after 1.5 and 3.0 seconds,
// then 30 seconds of cool-down, then a new series, each transition logged with its reason.
TEST_F(MenuBarControllerTest, AnAutomaticSeriesRetriesTwiceCoolsDownAndStartsAfresh) {
    world.setConnectBehaviour(SidecarWorld::Fail{"Connection refused"});
    start();
    addHeadset(); // comes into range after the start, so its report starts the series
    pass(0.2);
    // The failure arrives later, so the test waits for this line first; time that passed before
    // the timer was set would not count towards it.
    ASSERT_TRUE(waitForLine("INFO Scheduling retry/check timer in 1.5s"));

    const std::string headset = std::string("id=") + kHeadsetID;
    const auto connecting = [](int attempt) {
        return "connecting(deviceName: Optional(\"Apple Vision Pro\"), attempt: " +
               std::to_string(attempt) + ", manual: false)";
    };
    // 1.4 seconds is just short of the delay and must start nothing; the further 0.1 reaches 1.5
    // and fires the retry. The cool-down is checked the same way with 29.9 and 0.1.
    pass(1.4);
    EXPECT_EQ(connectCalls(), 1u);
    pass(0.1);
    ASSERT_TRUE(waitForLine("INFO Scheduling retry/check timer in 3.0s"));
    pass(3.0);
    ASSERT_TRUE(waitForLine("INFO Scheduling retry/check timer in 30.0s"));
    // One first attempt and two retries. The symbol is the same as when armed, so it is the
    // tooltip that tells the cool-down apart.
    EXPECT_EQ(connectCalls(), 3u);
    EXPECT_EQ(symbol(), "visionpro");
    EXPECT_EQ(button().toolTip(), L10n::t("tooltip.cooldown"));

    pass(29.9);
    EXPECT_EQ(connectCalls(), 3u);
    pass(0.1);
    ASSERT_TRUE(waitForLine("INFO Executing native connect", 4));

    // These are beginnings of lines; two stop at "until: " because the time after it is not fixed
    // here. The attempt number in the state starts again at 1 after the cool-down, while attemptID
    // goes on to 4.
    const std::vector<std::string> expected = {
        "INFO State transition [sidecarSnapshotUpdated]: armed -> " + connecting(1),
        "INFO Executing native connect: target=Apple Vision Pro, " + headset +
            ", manual=false, waitWindow=0.0s, attemptID=1",
        "INFO State transition [connectAttemptFinished(success=false, attemptID=1)]: " +
            connecting(1) + " -> " + connecting(2),
        "INFO Scheduling retry/check timer in 1.5s",
        "INFO Executing native connect: target=Apple Vision Pro, " + headset +
            ", manual=false, waitWindow=0.0s, attemptID=2",
        "INFO State transition [connectAttemptFinished(success=false, attemptID=2)]: " +
            connecting(2) + " -> " + connecting(3),
        "INFO Scheduling retry/check timer in 3.0s",
        "INFO Executing native connect: target=Apple Vision Pro, " + headset +
            ", manual=false, waitWindow=0.0s, attemptID=3",
        "INFO State transition [connectAttemptFinished(success=false, attemptID=3)]: " +
            connecting(3) + " -> cooldownAfterFailure(until: ",
        "INFO Scheduling retry/check timer in 30.0s",
        "INFO State transition [retryTimerFired]: cooldownAfterFailure(until: ",
        "INFO Executing native connect: target=Apple Vision Pro, " + headset +
            ", manual=false, waitWindow=0.0s, attemptID=4",
    };
    std::vector<std::string> seen;
    for (const std::string& line : lines()) {
        if (line.rfind("INFO State transition", 0) == 0 ||
            line.rfind("INFO Executing native connect", 0) == 0 ||
            line.rfind("INFO Scheduling", 0) == 0) {
            seen.push_back(line);
        }
    }
    // The fourth attempt may have failed by now too; its lines come after these.
    ASSERT_GE(seen.size(), expected.size()) << ::testing::PrintToString(seen);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].substr(0, std::min(seen[i].size(), expected[i].size())), expected[i])
            << "line " << i;
    }
    // Entry 10 is the retryTimerFired line, whose end the prefix comparison left out. It has to
    // lead to attempt 1, the start of a new series.
    EXPECT_NE(seen[10].find(" -> " + connecting(1)), std::string::npos) << seen[10];
    // A boot that leaves the engine armed is no transition.
    EXPECT_TRUE(lines("INFO State transition [boot]").empty());
}

// The bridge polls (reads the manager's device list every 3 seconds) only while the screen is
// unlocked, the system awake and no Vision Pro connected.
TEST_F(MenuBarControllerTest, ThePollingGateOpensOnlyWhileAConnectIsWanted) {
    struct Case {
        const char* name;
        std::function<void(MenuBarControllerTest&)> arrange;
        bool polls;
    };
    // The run loop turns after each post, so a sleep is handled before the wake that follows it.
    const auto post = [](platform::NotificationCenter& center, const char* name) {
        center.post(name);
        dispatch::RunLoop::main().runUntilIdle();
    };
    const std::vector<Case> cases = {
        {"armed", [](auto&) {}, true},
        {"locked", [](auto&) { sim::SimulatedWorld::current().loginSession().lockScreen(); },
         false},
        {"asleep",
         [post](auto& t) {
             post(t.mac.platform().workspaceCenter, platform::workspaceWillSleepNotification);
         },
         false},
        {"connected",
         [](auto& t) {
             t.screens.addScreen(virtualDisplay());
             dispatch::RunLoop::main().runUntilIdle();
         },
         false},
        {"woken after sleep",
         [post](auto& t) {
             post(t.mac.platform().workspaceCenter, platform::workspaceWillSleepNotification);
             post(t.mac.platform().workspaceCenter, platform::workspaceDidWakeNotification);
         },
         true},
        {"unlocked after a lock",
         [](auto&) {
             sim::SimulatedWorld::current().loginSession().lockScreen();
             dispatch::RunLoop::main().runUntilIdle();
             sim::SimulatedWorld::current().loginSession().unlockScreen();
         },
         true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        dropController();
        // Session and screens outlive the controller, so they are put back for each case.
        // Otherwise the locked case would leave the asleep case locked, with the gate closed for
        // the wrong reason, and the connected case's display would keep the woken case from
        // polling.
        sim::SimulatedWorld::current().loginSession().setDictionary(
            sim::SimLoginSession::unlockedConsoleSession());
        screens.setScreens({builtInPanel()});
        start();
        testCase.arrange(*this);
        settle();
        // Reads made by the start and by the arranged events are dropped, so that those counted
        // over the next 3.0 seconds, one polling interval, come from the poll.
        world.clearCalls();
        pass(3.0);
        const auto calls = world.calls();
        const auto reads =
            std::count(calls.begin(), calls.end(), SidecarWorld::Call{"devices", std::nullopt});
        EXPECT_EQ(reads > 0, testCase.polls) << reads << " reads";
    }
}

// The display is found during the boot, which therefore logs a transition, unlike a boot that
// stays armed. The sleep preference is unset and reads true, so the boot also takes the assertion.
TEST_F(MenuBarControllerTest, BootReportsAConnectionThatAlreadyExists) {
    screens.addScreen(virtualDisplay());
    start();
    EXPECT_EQ(transitions(),
              std::vector<std::string>{"INFO State transition [boot]: armed -> connected("
                                       "displaySummary: \"" +
                                       virtualDisplaySummary() + "\")"});
    EXPECT_EQ(symbol(), "visionpro.fill");
    EXPECT_EQ(button().toolTip(), L10n::f("tooltip.connected", {virtualDisplaySummary()}));
    EXPECT_EQ(heldAssertions(), 1u);
}

TEST_F(MenuBarControllerTest, BootWhileLockedWaitsForTheUnlockToConnect) {
    // The lock comes before start(), so the controller has to learn of it from the session's state
    // at boot and not from a later notification.
    sim::SimulatedWorld::current().loginSession().lockScreen();
    addHeadset();
    start();
    EXPECT_EQ(connectCalls(), 0u);
    EXPECT_TRUE(transitions().empty());

    sim::SimulatedWorld::current().loginSession().unlockScreen();
    ASSERT_TRUE(waitForLine("INFO Executing native connect"));
    settle();
    // The first transition is picked by position, because the attempt may already have finished
    // and logged more.
    EXPECT_EQ(transitions().at(0),
              "INFO State transition [screenUnlocked]: armed -> connecting(deviceName: "
              "Optional(\"Apple Vision Pro\"), attempt: 1, manual: false)");
    // The unlock asked the bridge for fresh facts first.
    EXPECT_EQ(lines("INFO Sidecar snapshot (screenUnlocked)").size(), 1u);
}

} // namespace
} // namespace halcyra::testing
