// The preferences file spoiled under the running agent, and a preferences path the agent
// cannot read at all: it runs on, and what the user chose survives.
#include "EndToEndTests/AgentUnderTest.h"

#include <fstream>
#include <gtest/gtest.h>

namespace halcyra::e2e {
namespace {

using nlohmann::json;

std::vector<std::string> preferencesWarnings(const AgentUnderTest& world) {
    std::vector<std::string> found;
    for (const auto& entry : world.log()) {
        if (entry.starts_with("WARN Preferences")) {
            found.push_back(entry);
        }
    }
    return found;
}

// The Mac backend's defaults are the system's (GNUstep's beneath the stand-in here), which keep
// no file aside and tell our log nothing: these cases are the simulated backend's file port.
class PreferencesTest : public AgentBuildTest {
protected:
    void SetUp() override {
        if (GetParam().name != "Simulated") {
            GTEST_SKIP() << "the system's defaults keep this file";
        }
    }
};

TEST_P(PreferencesTest, ATogglePastADamagedFileKeepsEveryOtherKeyAndTheDamagedFile) {
    AgentUnderTest world(GetParam());
    world.startServing();
    world.waitForSymbol("visionpro");
    world.simOk({"alert-answer", "save", "Studio Headset"});
    world.simOk({"click", "Device Keyword\u2026"});
    world.simOk({"click", "Auto-Connect"});
    const json before = world.simOk({"defaults"});
    ASSERT_EQ(before["values"]["customDeviceKeyword"], "Studio Headset") << before;
    ASSERT_EQ(before["values"]["autoConnectEnabled"], false) << before;
    const std::filesystem::path file = before["file"].get<std::string>();

    const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>autoConn";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_EQ(world.simOk({"click", "Keep Displays Awake"})["title"], "Keep Displays Awake");

    json expected = before["values"];
    expected["preventDisplaySleep"] = false;
    EXPECT_EQ(world.simOk({"defaults"})["values"], expected);
    EXPECT_EQ(test::readFile(file.string() + ".corrupt"), damaged);
    std::vector<std::string> warnings;
    EXPECT_TRUE(AgentUnderTest::eventually([&] {
        warnings = preferencesWarnings(world);
        return !warnings.empty();
    }));
    ASSERT_EQ(warnings.size(), 1u) << test::readFile(world.logFile());
    EXPECT_TRUE(
        warnings[0].starts_with("WARN Preferences file \"" + file.string() + "\" unreadable"))
        << warnings[0];
}

TEST_P(PreferencesTest, ADirectoryAtThePreferencesPathLeavesTheAgentRunningWithOneWarning) {
    AgentUnderTest world(GetParam());
    const std::filesystem::path file =
        world.home() / "Library/Preferences/com.quorvel.Halcyra.plist";
    std::filesystem::create_directories(file);
    const pid_t agent = world.startServing();
    world.waitForSymbol("visionpro");

    // The switch still turns, for as long as this agent runs.
    world.simOk({"click", "Keep Displays Awake"});
    const json menu = world.simOk({"menu"});
    bool found = false;
    for (const auto& entry : menu["entries"]) {
        if (entry["title"] == "Keep Displays Awake") {
            EXPECT_EQ(entry["checked"], false) << entry;
            found = true;
        }
    }
    EXPECT_TRUE(found) << menu;
    // A line logged after every write so far, so that any further warning is in the log too.
    world.simOk({"hotkey"});
    ASSERT_TRUE(world.waitForLog("INFO Manual connect requested from globalHotkey"));

    EXPECT_TRUE(world.isRunning(agent));
    EXPECT_TRUE(std::filesystem::is_directory(file));
    const auto warnings = preferencesWarnings(world);
    ASSERT_EQ(warnings.size(), 1u) << test::readFile(world.logFile());
    EXPECT_TRUE(warnings[0].starts_with("WARN Preferences file \"" + file.string() +
                                        "\" unreadable: it is a directory"))
        << warnings[0];
}

INSTANTIATE_TEST_SUITE_P(Builds, PreferencesTest, ::testing::ValuesIn(agentBuilds()), buildName);

} // namespace
} // namespace halcyra::e2e
