// The connection as the user lives it: a headset in range is connected automatically and shown
// as the virtual display; a disconnect from the menu holds the agent back until the headset has
// been away for the absence window; the hotkey connects by hand.
#include "EndToEndTests/AgentUnderTest.h"

#include <cmath>
#include <ctime>
#include <gtest/gtest.h>

namespace halcyra::e2e {
namespace {

using nlohmann::json;

const std::string headsetID = "5A4C3F2E-1B0D-4E8F-9A7B-6C5D4E3F2A1B";
const std::string headsetName = "Studio Vision Pro";
const std::string connectingAuto =
    "connecting(deviceName: Optional(\"" + headsetName + "\"), attempt: 1, manual: false)";
const std::string connectingManual =
    "connecting(deviceName: Optional(\"" + headsetName + "\"), attempt: 1, manual: true)";
const std::string connected = "connected(displaySummary: \"" + text::virtualDisplay + "\")";

// The display's arrival, the connect's completion and the devices' re-read race; any of them
// may move the engine on.
std::vector<std::string> connectedAfter(const std::string& from, int attemptID) {
    return {"INFO State transition [displayConnected]: " + from + " -> " + connected,
            "INFO State transition [sidecarSnapshotUpdated]: " + from + " -> " + connected,
            "INFO State transition [connectAttemptFinished(success=true, attemptID=" +
                std::to_string(attemptID) + ")]: " + from + " -> " + connected};
}

std::string connectLine(bool manual, int attemptID) {
    return "INFO Executing native connect: target=" + headsetName + ", id=" + headsetID +
           ", manual=" + (manual ? "true" : "false") + ", waitWindow=" + (manual ? "15.0" : "0.0") +
           "s, attemptID=" + std::to_string(attemptID);
}

json menuEntry(AgentUnderTest& world, int index) {
    const json menu = world.simOk({"menu"});
    return menu.is_object() ? menu["entries"].at(static_cast<std::size_t>(index - 1)) : json();
}

void expectConnected(AgentUnderTest& world) {
    const json status = world.waitForSymbol("visionpro.fill");
    EXPECT_EQ(status["tooltip"], text::connectedTooltip);
    const json screens = world.simOk({"screens"});
    const bool shown =
        std::any_of(screens["screens"].begin(), screens["screens"].end(),
                    [](const json& s) { return s["name"] == "Mac Virtual Display"; });
    EXPECT_TRUE(shown) << screens;
    EXPECT_EQ(menuEntry(world, 1)["title"], "Connected: " + text::virtualDisplay);
    EXPECT_EQ(menuEntry(world, 2)["title"], "Headset: " + headsetName + " (connected)");
    EXPECT_EQ(menuEntry(world, 5)["enabled"], true);
    const json assertions = world.simOk({"assertions"});
    ASSERT_EQ(assertions["assertions"].size(), 1u) << assertions;
    EXPECT_EQ(assertions["assertions"][0]["type"], "PreventUserIdleDisplaySleep");
}

class ConnectionTest : public AgentBuildTest {};

TEST_P(ConnectionTest, ConnectsAutomaticallyHoldsBackAfterDisconnectAndReArmsAfterAbsence) {
    AgentUnderTest world(GetParam());
    world.runOnManualClock();
    world.startServing();
    ASSERT_EQ(world.waitForSymbol("visionpro")["tooltip"], text::armedTooltip);

    // In range, unlocked, auto-connect on: connected.
    EXPECT_EQ(world.simOk({"headset", "add", headsetName, "--id", headsetID})["id"], headsetID);
    world.advance(1.0);
    EXPECT_TRUE(world.waitForLog("INFO State transition [sidecarSnapshotUpdated]: armed -> " +
                                 connectingAuto));
    EXPECT_TRUE(world.waitForLog(connectLine(false, 1)));
    EXPECT_TRUE(world.waitForAnyLog(connectedAfter(connectingAuto, 1)));
    expectConnected(world);

    // Disconnect from the menu: the agent holds back though the headset is still in range.
    EXPECT_EQ(world.simOk({"click", "Disconnect Now"})["title"], "Disconnect Now");
    world.advance(1.0);
    EXPECT_TRUE(world.waitForLog("INFO Manual disconnect requested from menu"));
    EXPECT_EQ(world.waitForSymbol("visionpro.slash")["tooltip"], text::suppressedTooltip);
    // The disconnect's completion, the display's departure and the devices' re-read race;
    // whichever reaches the engine first holds it back.
    std::vector<std::string> heldBack;
    for (const char* reason :
         {"manualDisconnect", "displayDisconnected", "sidecarSnapshotUpdated"}) {
        heldBack.push_back(std::string("INFO State transition [") + reason + "]: " + connected +
                           " -> suppressedAfterManualDisconnect");
    }
    EXPECT_TRUE(world.waitForAnyLog(heldBack));
    EXPECT_TRUE(world.simOk({"assertions"})["assertions"].empty());
    EXPECT_EQ(menuEntry(world, 1)["title"], "Paused after disconnect");
    EXPECT_EQ(menuEntry(world, 2)["title"], "Headset: " + headsetName + " (ready)");
    // A fresh look at the devices (a wake asks for one) still leads to no connect.
    world.simOk({"wake"});
    world.advance(1.0);
    EXPECT_TRUE(world.waitForLog("INFO Sidecar snapshot (systemWake): available=" + headsetName +
                                 " [reality=true], connected=none, totalDevices=1"));
    EXPECT_EQ(world.simOk({"status"})["symbol"], "visionpro.slash");
    EXPECT_EQ(world.count(connectLine(false, 2)), 0u);

    // Away for the absence window: held back until it has run out, then armed again, and the
    // returning headset is connected.
    world.simOk({"headset", "remove", headsetID});
    world.advance(1.0);
    EXPECT_TRUE(world.waitForLog("INFO Scheduling absence re-arm timer in 15.0s"));
    world.advance(13.5);
    const std::string reArmed =
        "INFO State transition [absenceTimerFired]: suppressedAfterManualDisconnect -> armed";
    EXPECT_EQ(world.count(reArmed), 0u);
    EXPECT_EQ(world.simOk({"status"})["symbol"], "visionpro.slash");
    world.advance(1.0);
    EXPECT_TRUE(world.waitForLog(reArmed));
    EXPECT_EQ(world.waitForSymbol("visionpro")["tooltip"], text::armedTooltip);
    EXPECT_EQ(menuEntry(world, 2)["title"], "Headset: none in range");
    EXPECT_EQ(menuEntry(world, 5)["enabled"], false);

    world.simOk({"headset", "add", headsetName, "--id", headsetID});
    world.advance(1.0);
    EXPECT_TRUE(world.waitForLog(connectLine(false, 2)));
    EXPECT_TRUE(world.waitForAnyLog(connectedAfter(connectingAuto, 2)));
    expectConnected(world);
}

// "YYYY-MM-DD HH:MM:SS +0000" of a clock reading's wall time `plusSeconds` on, as the engine's
// states print it.
std::string engineTime(const json& reading, double plusSeconds) {
    const auto whole =
        static_cast<std::time_t>(std::floor(reading["wallSeconds"].get<double>() + plusSeconds));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

TEST_P(ConnectionTest, FailedAttemptsAreRetriedThenCoolDownForThirtySecondsBeforeTheNextSeries) {
    AgentUnderTest world(GetParam());
    world.runOnManualClock();
    world.startServing();
    world.waitForSymbol("visionpro");
    world.simOk({"headset", "add", headsetName, "--id", headsetID});
    world.simOk({"headset", "behaviour", headsetID, "fail:Refused"});

    // The devices are read 0.15 s after they change, and attempt 1 fails at once: the next
    // comes 1.5 s later, the third 3 s after that.
    world.advance(0.2);
    EXPECT_TRUE(world.waitForLog(connectLine(false, 1)));
    EXPECT_TRUE(world.waitForLog("INFO Scheduling retry/check timer in 1.5s"));
    world.advance(1.4);
    EXPECT_EQ(world.count(connectLine(false, 2)), 0u);
    world.advance(0.1);
    EXPECT_TRUE(world.waitForLog(connectLine(false, 2)));
    EXPECT_TRUE(world.waitForLog("INFO Scheduling retry/check timer in 3.0s"));
    world.advance(2.9);
    EXPECT_EQ(world.count(connectLine(false, 3)), 0u);
    // 0.05 s before the third attempt.
    const json beforeThird = world.simOk({"clock"});
    world.advance(0.1);
    EXPECT_TRUE(world.waitForLog(connectLine(false, 3)));

    // The third failure starts the cool-down: nothing is tried for 30 s.
    EXPECT_TRUE(world.waitForLog("INFO Scheduling retry/check timer in 30.0s"));
    const std::string coolingDown =
        "cooldownAfterFailure(until: " + engineTime(beforeThird, 30.05) + ")";
    EXPECT_TRUE(world.waitForLog(
        "INFO State transition [connectAttemptFinished(success=false, attemptID=3)]: "
        "connecting(deviceName: Optional(\"" +
        headsetName + "\"), attempt: 3, manual: false) -> " + coolingDown));
    world.simOk({"headset", "behaviour", headsetID, "succeed"});
    world.advance(29.5);
    EXPECT_EQ(world.count(connectLine(false, 4)), 0u);

    // Then a new series starts, and this time the headset connects.
    world.advance(1.0);
    EXPECT_TRUE(world.waitForLog("INFO State transition [retryTimerFired]: " + coolingDown +
                                 " -> " + connectingAuto));
    EXPECT_TRUE(world.waitForLog(connectLine(false, 4)));
    EXPECT_TRUE(world.waitForAnyLog(connectedAfter(connectingAuto, 4)));
    expectConnected(world);
}

TEST_P(ConnectionTest, HotkeyConnectsByHandWhileAutoConnectIsOff) {
    AgentUnderTest world(GetParam());
    world.startServing();
    world.waitForSymbol("visionpro");
    // The switch answers as it is after the click.
    const json clicked = world.simOk({"click", "Auto-Connect"});
    EXPECT_EQ(clicked["title"], "Auto-Connect");
    EXPECT_EQ(clicked["checked"], false) << clicked;
    EXPECT_TRUE(world.waitForLog("INFO State transition [toggleAutoConnect]: armed -> disabled"));
    EXPECT_EQ(world.waitForSymbol("pause.circle")["tooltip"], text::disabledTooltip);
    EXPECT_EQ(world.simOk({"defaults"})["values"]["autoConnectEnabled"], false);
    EXPECT_EQ(menuEntry(world, 7)["checked"], false);

    // In range but auto-connect off: seen, not connected.
    world.simOk({"headset", "add", headsetName, "--id", headsetID});
    EXPECT_TRUE(world.waitForLog("INFO Sidecar snapshot (darwin:device-generation): available=" +
                                 headsetName + " [reality=true], connected=none, totalDevices=1"));
    EXPECT_EQ(world.simOk({"status"})["symbol"], "pause.circle");

    const json press = world.simOk({"hotkey"});
    EXPECT_EQ(press["delivered"], true) << press;
    EXPECT_TRUE(world.waitForLog("INFO Manual connect requested from globalHotkey"));
    EXPECT_TRUE(world.waitForLog(
        "INFO State transition [manualConnect(globalHotkey)]: disabled -> " + connectingManual));
    EXPECT_TRUE(world.waitForLog(connectLine(true, 1)));
    EXPECT_TRUE(world.waitForAnyLog(connectedAfter(connectingManual, 1)));
    expectConnected(world);

    // Pressed again while connected: confirmed, nothing new started.
    world.simOk({"hotkey"});
    EXPECT_TRUE(world.waitForLog("INFO Manual connect requested from globalHotkey", 2));
    EXPECT_EQ(world.simOk({"status"})["symbol"], "visionpro.fill");
    EXPECT_EQ(world.count(connectLine(true, 2)), 0u);
}

INSTANTIATE_TEST_SUITE_P(Builds, ConnectionTest, ::testing::ValuesIn(agentBuilds()), buildName);

} // namespace
} // namespace halcyra::e2e
