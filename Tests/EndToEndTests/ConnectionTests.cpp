// The connection as the user lives it: a headset in range is connected automatically and shown
// as the virtual display; a disconnect from the menu holds the agent back until the headset has
// been away for the absence window; the hotkey connects by hand.
#include "EndToEndTests/AgentUnderTest.h"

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
    world.startServing();
    ASSERT_EQ(world.waitForSymbol("visionpro")["tooltip"], text::armedTooltip);

    // In range, unlocked, auto-connect on: connected.
    EXPECT_EQ(world.simOk({"headset", "add", headsetName, "--id", headsetID})["id"], headsetID);
    EXPECT_TRUE(world.waitForLog("INFO State transition [sidecarSnapshotUpdated]: armed -> " +
                                 connectingAuto));
    EXPECT_TRUE(world.waitForLog(connectLine(false, 1)));
    EXPECT_TRUE(world.waitForAnyLog(connectedAfter(connectingAuto, 1)));
    expectConnected(world);

    // Disconnect from the menu: the agent holds back though the headset is still in range.
    EXPECT_EQ(world.simOk({"click", "Disconnect Now"})["title"], "Disconnect Now");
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
    EXPECT_TRUE(world.waitForLog("INFO Sidecar snapshot (systemWake): available=" + headsetName +
                                 " [reality=true], connected=none, totalDevices=1"));
    EXPECT_EQ(world.simOk({"status"})["symbol"], "visionpro.slash");
    EXPECT_EQ(world.count(connectLine(false, 2)), 0u);

    // Away for the absence window: armed again, and the returning headset is connected.
    world.simOk({"headset", "remove", headsetID});
    EXPECT_TRUE(world.waitForLog("INFO Scheduling absence re-arm timer in 15.0s"));
    EXPECT_TRUE(world.waitForLog(
        "INFO State transition [absenceTimerFired]: suppressedAfterManualDisconnect -> armed"));
    EXPECT_EQ(world.waitForSymbol("visionpro")["tooltip"], text::armedTooltip);
    EXPECT_EQ(menuEntry(world, 2)["title"], "Headset: none in range");
    EXPECT_EQ(menuEntry(world, 5)["enabled"], false);

    world.simOk({"headset", "add", headsetName, "--id", headsetID});
    EXPECT_TRUE(world.waitForLog(connectLine(false, 2)));
    EXPECT_TRUE(world.waitForAnyLog(connectedAfter(connectingAuto, 2)));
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
