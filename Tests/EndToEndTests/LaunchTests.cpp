// Starting the real agent: the first start's launch line, launch agent and status item; one
// copy per user, also after a copy was killed; and a control socket that cannot be served.
#include "EndToEndTests/AgentUnderTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

namespace halcyra::e2e {
namespace {

using nlohmann::json;

std::string lockFileContent(const AgentUnderTest& world) {
    return test::readFile(world.lockFile());
}

// The executable path a launch agent property list starts, or empty.
std::string programOf(const std::string& plistBytes) {
    plist_t root = nullptr;
    plist_from_memory(plistBytes.data(), static_cast<uint32_t>(plistBytes.size()), &root);
    std::string program;
    if (root != nullptr) {
        plist_t arguments = plist_dict_get_item(root, "ProgramArguments");
        if (arguments != nullptr && plist_get_node_type(arguments) == PLIST_ARRAY &&
            plist_array_get_size(arguments) == 1) {
            char* value = nullptr;
            plist_get_string_val(plist_array_get_item(arguments, 0), &value);
            if (value != nullptr) {
                program = value;
                std::free(value);
            }
        }
        plist_free(root);
    }
    return program;
}

class LaunchTest : public AgentBuildTest {};

TEST_P(LaunchTest, FirstStartLogsLaunchInstallsLaunchAgentAndShowsArmedItem) {
    AgentUnderTest world(GetParam());
    const pid_t agent = world.startServing();

    ASSERT_TRUE(world.waitForLog("INFO Halcyra launching (v" HALCYRA_VERSION
                                 ", native SidecarCore, lang=en)"));
    const json defaults = world.simOk({"defaults"});
    if (world.executableIsTransient()) {
        EXPECT_TRUE(world.waitForLog("WARN Skipping LaunchAgent plist write: executable path is "
                                     "transient or unavailable"));
        EXPECT_FALSE(std::filesystem::exists(world.launchAgentFile()));
        EXPECT_FALSE(defaults["values"].contains("hasConfiguredLaunchAgentV2")) << defaults;
        EXPECT_FALSE(defaults["values"].contains("launchAtLoginUserEnabled")) << defaults;
    } else {
        EXPECT_EQ(
            world.count("INFO LaunchAgent plist written at " + world.launchAgentFile().string()),
            1u);
        EXPECT_EQ(programOf(test::readFile(world.launchAgentFile())),
                  std::filesystem::canonical(world.executable()).string());
        EXPECT_EQ(defaults["values"]["hasConfiguredLaunchAgentV2"], true) << defaults;
        EXPECT_EQ(defaults["values"]["launchAtLoginUserEnabled"], true) << defaults;
    }

    const json status = world.waitForSymbol("visionpro");
    EXPECT_EQ(status["tooltip"], text::armedTooltip);
    EXPECT_EQ(status["accessibility"], text::armedTooltip);
    EXPECT_EQ(status["title"], "");
    EXPECT_EQ(status["template"], true);
    EXPECT_EQ(status["imagePosition"], "leading");
    // Armed from the start: boot leaves the engine where it begins, so no transition is logged.
    EXPECT_TRUE(world.waitForLog("INFO Sidecar snapshot (startup): available=none, "
                                 "connected=none, totalDevices=0"));
    for (const auto& entry : world.log()) {
        EXPECT_FALSE(entry.starts_with("INFO State transition")) << entry;
    }
    EXPECT_EQ(lockFileContent(world), std::to_string(agent) + "\n");
}

TEST_P(LaunchTest, SecondStartLogsTheDuplicateAndExitsWithZero) {
    AgentUnderTest world(GetParam());
    const pid_t first = world.startServing();
    ASSERT_TRUE(world.waitForLog("INFO Halcyra launching (v" HALCYRA_VERSION
                                 ", native SidecarCore, lang=en)"));

    const pid_t second = world.start();
    EXPECT_EQ(world.waitForExit(second), 0);
    EXPECT_TRUE(world.waitForLog(
        "INFO Another Halcyra instance holds single-instance lock; exiting duplicate pid=" +
        std::to_string(second)));
    // Whoever started the second copy by hand is told on its terminal too.
    EXPECT_THAT(world.agentOutput(),
                ::testing::HasSubstr("halcyra: another Halcyra agent already runs for this user"));

    // The first copy runs on untouched: one launch, its lock, its socket.
    EXPECT_TRUE(world.isRunning(first));
    EXPECT_EQ(
        world.count("INFO Halcyra launching (v" HALCYRA_VERSION ", native SidecarCore, lang=en)"),
        1u);
    EXPECT_EQ(lockFileContent(world), std::to_string(first) + "\n");
    EXPECT_EQ(world.simOk({"status"})["symbol"], "visionpro");
}

// Held, the agent serves its socket with nothing of its own shown yet: every status field is
// there, null where there is nothing yet, and the menu says why it is missing; the world set up
// meanwhile is what the agent boots into.
TEST_P(LaunchTest, AHeldLaunchShowsNothingYetAndBootsIntoTheWorldSetUpMeanwhile) {
    AgentUnderTest world(GetParam());
    world.setHoldLaunch(true);
    world.startServing();
    EXPECT_EQ(world.simOk({"status"}), json::parse(R"({"present":false,"hasButton":false,
        "symbol":null,"accessibility":null,"template":null,"title":null,"tooltip":null,
        "imagePosition":null,"alert":null})"));
    const SimAnswer menu = world.sim({"menu"});
    EXPECT_EQ(menu.exitStatus, 3);
    EXPECT_EQ(menu.value["error"]["code"], "unavailable") << menu.value;
    EXPECT_THAT(menu.value["error"]["message"].get<std::string>(),
                ::testing::HasSubstr("halcyra-sim launch"));
    EXPECT_THAT(world.agentOutput(),
                ::testing::HasSubstr("halcyra: waiting for halcyra-sim launch"));

    world.simOk({"headset", "add", "Studio Vision Pro", "--connected"});
    EXPECT_EQ(world.simOk({"launch"}), json({{"launched", true}}));
    const json status = world.waitForSymbol("visionpro.fill");
    EXPECT_EQ(status["present"], true);
    EXPECT_EQ(status["template"], true);
    EXPECT_EQ(world.sim({"launch"}).exitStatus, 3) << "launched once only";
}

TEST_P(LaunchTest, KilledAgentLeavesTheLockToTheNextStart) {
    AgentUnderTest world(GetParam());
    const pid_t killed = world.startServing();
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    EXPECT_EQ(world.waitForExit(killed), 128 + SIGKILL);

    // The stale lock file and the dead socket are taken over, not obeyed.
    const pid_t next = world.startServing();
    EXPECT_TRUE(world.waitForLog(
        "INFO Halcyra launching (v" HALCYRA_VERSION ", native SidecarCore, lang=en)", 2));
    EXPECT_TRUE(world.isRunning(next));
    EXPECT_EQ(lockFileContent(world), std::to_string(next) + "\n");
    for (const auto& entry : world.log()) {
        EXPECT_FALSE(entry.starts_with("INFO Another Halcyra instance")) << entry;
    }
    EXPECT_EQ(world.simOk({"status"})["tooltip"], text::armedTooltip);
}

TEST_P(LaunchTest, UnusableControlSocketLeavesTheAgentRunning) {
    AgentUnderTest world(GetParam());
    // A socket folder others may enter is refused, so halcyra-sim cannot reach this agent.
    const auto open = world.folder() / "open";
    std::filesystem::create_directories(open);
    ::chmod(open.c_str(), 0755);
    world.setSocketPath(open / "control.sock");
    const pid_t agent = world.start();

    ASSERT_TRUE(world.waitForLog("INFO Halcyra launching (v" HALCYRA_VERSION
                                 ", native SidecarCore, lang=en)"));
    const auto entries = world.log();
    const bool warned = std::any_of(entries.begin(), entries.end(), [](const std::string& e) {
        return e.starts_with("WARN Simulated Mac control socket unavailable, running without it: ");
    });
    EXPECT_TRUE(warned) << test::readFile(world.logFile());
    EXPECT_FALSE(std::filesystem::exists(open / "control.sock"));
    EXPECT_EQ(world.sim({"status"}).exitStatus, 1);

    // Still an ordinary agent: it holds the lock and a termination request ends it cleanly.
    EXPECT_TRUE(world.isRunning(agent));
    EXPECT_EQ(lockFileContent(world), std::to_string(agent) + "\n");
    ASSERT_EQ(::kill(agent, SIGTERM), 0);
    EXPECT_EQ(world.waitForExit(agent), 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, LaunchTest, ::testing::ValuesIn(agentBuilds()), buildName);

} // namespace
} // namespace halcyra::e2e
