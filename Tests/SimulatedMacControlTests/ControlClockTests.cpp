/*
 * Drives the control surface's clock commands against an agent whose time moves on command, and
 * against one on real time. A test that wants the first kind calls startManualServer(), which
 * replaces the fixture's platform and server with ones built on a single SimulatedTime. The test
 * keeps that object too, so it can compare what a command answers with what the clock itself
 * reads. Requests go in through the command line, as single calls, or as raw bytes on one
 * connection.
 */
#include "ControlSurfaceFixture.h"
#include "SimulatedMac/SimulatedTime.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <gmock/gmock.h>

namespace halcyra::sim {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testsupport::ControlSurfaceTest;

// The same control surface over an agent started with HALCYRA_SIM_CLOCK=manual.
class ControlClockTest : public ControlSurfaceTest {
protected:
    // Call this before the first command of a test. The old server goes before the platform is
    // replaced; the clock exists before the platform, which takes it as an option, and is
    // installed after it, because that step needs the new world.
    void startManualServer() {
        server.reset();
        time = std::make_shared<SimulatedTime>();
        simulatedMac = std::make_unique<SimulatedPlatform>(
            SimulatedPlatform::Options{time->clock(), folder.path() / "Preferences.plist"});
        time->install(simulatedMac->world());
        std::string error;
        // The server gets the same SimulatedTime as the platform, so a clock command moves the
        // time that the test's tasks and devices wait on.
        server = ControlServer::start({simulatedMac->world(), simulatedMac->platform().environment,
                                       simulatedMac->userDefaultsFile(), time},
                                      {.socketPath = socketPath, .logFile = logFile}, error);
        ASSERT_NE(server, nullptr) << error;
    }

    // The fixture's members are destroyed after TearDown, so the main run loop is taken off the
    // manual clock here, before `time` goes. Otherwise a later test could run on this one's clock.
    void TearDown() override {
        ControlSurfaceTest::TearDown();
        dispatch::RunLoop::main().setClock(nullptr);
    }

    // Null until startManualServer() runs; the test on real time leaves it so.
    std::shared_ptr<SimulatedTime> time;
};

TEST_F(ControlClockTest, AdvanceRunsWhatFallsDueAndAnswersWithTheClockAfterIt) {
    startManualServer();
    const json before = cli({"--json", "clock"}).json();
    EXPECT_EQ(before["manual"], true);
    EXPECT_EQ(before["elapsed"], 0.0);

    // Minus one stands for "has not run", a value the elapsed time cannot take here.
    double mainTaskRanAt = -1;
    // The task notes the clock at the moment it runs. A reading of 5 rather than 10 shows that the
    // advance stops at each due time on its way and does not jump to the end first.
    dispatch::MainQueue::shared().asyncAfter(5.0, [&] { mainTaskRanAt = time->elapsedSeconds(); });
    simulatedMac->world().sidecar().addDeviceAfter(
        3.0, SimSidecarDevice::make("0F8FAD5B-D9CB-469F-A165-70867728950E", "Studio",
                                    "RealityDevice14,1", true));

    const auto advanced = cli({"--json", "clock", "advance", "10"});
    ASSERT_EQ(advanced.status, 0) << advanced.err;
    const json reading = advanced.json();
    EXPECT_EQ(reading["advanced"], 10.0);
    EXPECT_EQ(reading["elapsed"], 10.0);
    EXPECT_NEAR(reading["wallSeconds"].get<double>() - before["wallSeconds"].get<double>(), 10.0,
                1e-3);
    EXPECT_DOUBLE_EQ(mainTaskRanAt, 5.0);
    EXPECT_EQ(cli({"--json", "headsets"}).json()["headsets"].size(), 1u);

    // A night: the wall clock moves, the steady one does not.
    const json jumped = cli({"--json", "clock", "jump-wall", "-3600"}).json();
    EXPECT_EQ(jumped["elapsed"], 10.0);
    // The jump is backwards, so the earlier reading is the larger: it minus the new one gives plus
    // 3600.
    EXPECT_NEAR(reading["wallSeconds"].get<double>() - jumped["wallSeconds"].get<double>(), 3600.0,
                1e-3);
    EXPECT_THAT(cli({"clock", "advance", "1.5"}).out,
                HasSubstr("Advanced 1.5 s. The manual clock reads "));
}

// An advance is answered from off the main thread; what a connection sends after it still
// runs after it, in the order sent.
TEST_F(ControlClockTest, RequestsSentAfterAnAdvanceRunAfterIt) {
    startManualServer();
    const auto answers = onClient([&] {
        ControlClient client;
        std::string error;
        EXPECT_TRUE(client.connect(socketPath, error)) << error;
        std::string all;
        // Even ids advance by five seconds and odd ids read the clock, so each reading follows one
        // more advance.
        for (int i = 0; i < 6; ++i) {
            all += i % 2 == 0 ? ControlProtocol::encodeRequest("clock-advance", {{"seconds", 5}}, i)
                              : ControlProtocol::encodeRequest("clock", json::object(), i);
        }
        // All six requests go out together, so the later ones can already be waiting while the
        // first advance is under way.
        client.sendRaw(all);
        return testsupport::readAnswers(client, 6);
    });
    ASSERT_EQ(answers.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const json& answer = answers[static_cast<std::size_t>(i)];
        EXPECT_EQ(answer["id"], i);
        // Integer division pairs each advance with the reading after it: ids 0 and 1 give 5, ids 2
        // and 3 give 10, ids 4 and 5 give 15. A reading that overtook its advance would be 5 too
        // low.
        EXPECT_EQ(answer["result"]["elapsed"], 5.0 * (i / 2 + 1)) << answer;
    }
}

// Without startManualServer() the fixture's own server answers, which has no manual clock.
TEST_F(ControlClockTest, AnAgentOnRealTimeShowsItsClockAndRefusesToMoveIt) {
    const json reading = cli({"--json", "clock"}).json();
    EXPECT_EQ(reading["manual"], false);
    EXPECT_TRUE(reading["elapsed"].is_null());
    EXPECT_TRUE(reading["wall"].get<std::string>().ends_with("Z")) << reading;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--json", "clock", "advance", "1"},
          std::vector<std::string>{"--json", "clock", "jump-wall", "-1"}}) {
        const auto refused = cli(arguments);
        // Both command lines are well formed, so the status is the one for a refusal by the agent,
        // not the one for wrong usage.
        EXPECT_EQ(refused.status, ControlCommandLine::exitRefused);
        EXPECT_EQ(refused.json()["error"]["code"], "unavailable") << refused.out;
        EXPECT_THAT(refused.err, HasSubstr("HALCYRA_SIM_CLOCK=manual"));
    }
}

TEST_F(ControlClockTest, RefusesSpansThatAreNoNumberNegativeOrTooLong) {
    startManualServer();
    // These requests skip the command line's own checks, so the agent has to refuse them itself. A
    // wall jump may be negative, as the -3600 above shows, so -1e12 fails for its length alone.
    for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
             {"clock-advance", json::object()},
             {"clock-advance", {{"seconds", "ten"}}},
             {"clock-advance", {{"seconds", -1}}},
             {"clock-advance", {{"seconds", 400.0 * 24 * 3600}}},
             {"clock-jump-wall", {{"seconds", nullptr}}},
             {"clock-jump-wall", {{"seconds", -1e12}}},
         }) {
        const auto answer = call(command, args);
        EXPECT_FALSE(answer.ok) << command << " " << args;
        EXPECT_EQ(answer.errorCode, "bad-request") << command << " " << args;
    }
    // A refused request must leave the clock where it was.
    EXPECT_EQ(time->elapsedSeconds(), 0.0);
    // The same kinds of mistake on the command line are usage errors. 1e999 is beyond the range of
    // a double, and "nan" is a word that number parsers commonly accept, so both need a check of
    // their own.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"clock", "advance"},
             {"clock", "advance", "-1"},
             {"clock", "advance", "soon"},
             {"clock", "advance", "1", "2"},
             {"clock", "jump-wall", "1e999"},
             {"clock", "jump-wall", "nan"},
             {"clock", "rewind", "3"},
         }) {
        auto withJson = arguments;
        withJson.push_back("--json");
        const auto result = runCommandLine(withJson);
        EXPECT_EQ(result.status, ControlCommandLine::exitUsage)
            << ::testing::PrintToString(arguments);
        EXPECT_EQ(result.json()["error"]["code"], "usage") << result.out;
    }
}

} // namespace
} // namespace halcyra::sim
