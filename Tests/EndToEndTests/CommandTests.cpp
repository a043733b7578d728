// The menu's commands that leave the connection alone: the keyword dialog, exporting
// diagnostics, and ending the agent (Quit, or a termination signal), which tears down once.
#include "EndToEndTests/AgentUnderTest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <tuple>
#include <unistd.h>

namespace halcyra::e2e {
namespace {

using nlohmann::json;

// Drives a running agent through AgentUnderTest, each case building its own world, and reads the
// outcome back from several sides: the simulator's answers, the stored defaults, the menu and the
// log. Cases wait for a status symbol before acting, so that startup has settled. CommandTest runs
// its cases once per build, while EndingTest pairs each build with a way to end the agent. There
// the order matters: connect first, note the log's length, end the agent, wait for its exit, and
// only then look at what it left behind.
class CommandTest : public AgentBuildTest {};

TEST_P(CommandTest, KeywordDialogSavesTrimmedTextAndCancelChangesNothing) {
    AgentUnderTest world(GetParam());
    world.startServing();
    world.waitForSymbol("visionpro");

    // Saved: trimmed, stored, shown in the menu, and the devices are read again with it.
    world.simOk({"alert-answer", "save", "  Studio Headset \t"});
    // The answer was given before this click, so the dialog does not keep the click waiting. The
    // index counts from 1: item 10 here is entries[9] in the menu read below.
    EXPECT_EQ(world.simOk({"click", "Device Keyword\u2026"})["index"], 10);
    EXPECT_EQ(world.simOk({"defaults"})["values"]["customDeviceKeyword"], "Studio Headset");
    EXPECT_TRUE(world.waitForLog("INFO Sidecar snapshot (customKeywordChanged): available=none, "
                                 "connected=none, totalDevices=0"));
    EXPECT_EQ(world.simOk({"menu"})["entries"][9]["title"], "Device Keyword: Studio Headset\u2026");

    // Cancelled: the dialog shows the stored keyword; answering Cancel keeps it.
    const pid_t click = world.startSim({"click", "10"});
    json alert;
    // The click runs in a process of its own because nothing has answered its dialog yet, so the
    // alert has to be polled for until status shows it as an object.
    ASSERT_TRUE(AgentUnderTest::eventually([&] {
        alert = world.sim({"status"}).value["alert"];
        return alert.is_object();
    }));
    EXPECT_EQ(alert["message"], "Device Keyword");
    EXPECT_EQ(alert["informativeText"], "Connect only to a device whose name contains this text. "
                                        "Leave it empty to use any Vision Pro.");
    EXPECT_EQ(alert["buttons"], json::array({"Save", "Cancel"}));
    EXPECT_EQ(alert["hasTextField"], true);
    EXPECT_EQ(alert["fieldText"], "Studio Headset");
    EXPECT_EQ(alert["placeholder"], "e.g. Vision Pro");
    // True says the answer met an open dialog, unlike the save above, which was answered ahead of
    // its click.
    EXPECT_EQ(world.simOk({"alert-answer", "cancel"})["alertShowing"], true);
    // The click returns only once its dialog is answered, so waiting for it puts the checks below
    // after the cancel.
    EXPECT_EQ(world.waitForSim(click).exitStatus, 0);

    EXPECT_TRUE(world.simOk({"status"})["alert"].is_null());
    EXPECT_EQ(world.simOk({"defaults"})["values"]["customDeviceKeyword"], "Studio Headset");
    // The one line is from the save. A cancel that read the devices again would make it two.
    EXPECT_EQ(world.count("INFO Sidecar snapshot (customKeywordChanged): available=none, "
                          "connected=none, totalDevices=0"),
              1u);
}

TEST_P(CommandTest, ExportDiagnosticsRevealsTheLogThatHoldsTheDump) {
    AgentUnderTest world(GetParam());
    world.startServing();
    world.waitForSymbol("visionpro");
    // Empty beforehand, so a reveal seen later must come from the click.
    EXPECT_TRUE(world.simOk({"reveals"})["reveals"].empty());

    world.simOk({"click", "Export Diagnostics"});
    json reveals;
    ASSERT_TRUE(AgentUnderTest::eventually([&] {
        reveals = world.sim({"reveals"}).value["reveals"];
        return reveals.is_array() && !reveals.empty();
    }));
    // The outer array holds reveals and the inner one the paths of a reveal: exactly one reveal of
    // exactly one file.
    EXPECT_EQ(reveals, json::array({json::array({world.logFile().string()})}));

    // Revealed only once the dump is in the file, between its begin and end lines.
    const auto entries = world.log();
    const auto begin =
        std::find(entries.begin(), entries.end(), "INFO === BEGIN SidecarCore Diagnostic Dump ===");
    const auto end =
        std::find(entries.begin(), entries.end(), "INFO === END SidecarCore Diagnostic Dump ===");
    ASSERT_NE(begin, entries.end()) << test::readFile(world.logFile());
    ASSERT_NE(end, entries.end()) << test::readFile(world.logFile());
    EXPECT_LT(begin, end);
    // The search stops at the end line, so "not found" is end here, not entries.end(), and the
    // same text elsewhere in the log does not count.
    EXPECT_NE(std::find(begin, end, "INFO StateMachine=armed"), end)
        << test::readFile(world.logFile());
    EXPECT_NE(std::find(begin, end, "INFO ActiveVirtualScreen=none"), end)
        << test::readFile(world.logFile());
}

// How the agent is asked to end.
struct Ending {
    const char* name;
    int signal; // 0: halcyra-sim quit (the menu's Quit)
};

// GoogleTest finds this through the namespace of Ending, so it must stay beside the type. Without
// it a failing case would print the struct's raw bytes.
void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class EndingTest : public ::testing::TestWithParam<std::tuple<AgentBuild, Ending>> {
protected:
    const Ending& ending() const { return std::get<1>(GetParam()); }
};

TEST_P(EndingTest, TearsDownOnceAndGivesTheLockAndSocketUp) {
    AgentUnderTest world(std::get<0>(GetParam()));
    const pid_t agent = world.startServing();
    // Connected, so the teardown has an assertion to release.
    world.simOk({"headset", "add", "Studio Vision Pro"});
    world.waitForSymbol("visionpro.fill");
    ASSERT_EQ(world.simOk({"assertions"})["assertions"].size(), 1u);
    // Everything logged up to here belongs to startup and the connect. The teardown is whatever
    // follows this count.
    const std::size_t linesBefore = world.log().size();

    // 0 can mark the menu's Quit because it is no real signal: kill with 0 only checks that the
    // process exists.
    if (ending().signal == 0) {
        EXPECT_EQ(world.simOk({"quit"}), json({{"terminating", true}}));
    } else {
        ASSERT_EQ(::kill(agent, ending().signal), 0);
    }
    // Zero for the signals too: the agent has to catch them and leave by its normal path. A
    // process killed by a signal is reported as 128 plus its number, as LaunchTests expects for
    // SIGKILL.
    EXPECT_EQ(world.waitForExit(agent), 0);

    const auto entries = world.log();
    // Guards the slice below, whose start would lie past the end if the log had become shorter.
    ASSERT_GE(entries.size(), linesBefore);
    const std::vector<std::string> teardown(entries.begin() + static_cast<long>(linesBefore),
                                            entries.end());
    // The whole remainder is compared, so a second release, or any other line logged while ending,
    // fails the case.
    EXPECT_EQ(teardown,
              std::vector<std::string>{
                  "INFO Released PreventUserIdleDisplaySleep assertion (id=1, status=0)"});
    EXPECT_FALSE(std::filesystem::exists(world.socketPath()));
    // 1 is the status when no agent can be reached. A request that the agent refuses gives 3
    // instead, as in ControlSocketTests.
    EXPECT_EQ(world.sim({"status"}).exitStatus, 1);
    // The lock is free: another process takes it at once.
    const int fd = ::open(world.lockFile().c_str(), O_RDWR | O_CLOEXEC);
    // Opened without O_CREAT, so this also needs the lock file itself to outlive the agent.
    ASSERT_GE(fd, 0);
    // LOCK_NB makes a lock that is still held fail at once instead of blocking the test.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

// Combine crosses the lists, so each build runs all three endings.
INSTANTIATE_TEST_SUITE_P(Endings, EndingTest,
                         ::testing::Combine(::testing::ValuesIn(agentBuilds()),
                                            ::testing::Values(Ending{"Quit", 0},
                                                              Ending{"SIGTERM", SIGTERM},
                                                              Ending{"SIGINT", SIGINT})),
                         [](const auto& info) {
                             // Joins both names, giving for instance Simulated_SIGTERM. Test names
                             // must be unique within the suite, and neither part is unique alone.
                             return std::get<0>(info.param).name + "_" +
                                    std::get<1>(info.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(Builds, CommandTest, ::testing::ValuesIn(agentBuilds()), buildName);

} // namespace
} // namespace halcyra::e2e
