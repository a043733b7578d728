#pragma once

#include "Support/TemporaryFolder.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace halcyra::e2e {

// What a person sees of the agent in English: the texts the end-to-end tests compare.
namespace text {
inline const std::string armedTooltip = "Halcyra \u2013 Waiting for Vision Pro";
inline const std::string suppressedTooltip = "Halcyra \u2013 Paused after disconnect";
inline const std::string disabledTooltip = "Halcyra \u2013 Auto-connect is off";
inline const std::string virtualDisplay = "Mac Virtual Display (3840\u00d72160)";
inline const std::string connectedTooltip = "Halcyra \u2013 Connected: " + virtualDisplay;
} // namespace text

// One build of the agent: the simulated backend, or the Mac backend over the stand-in of the OS
// beneath it. Both serve the same control surface and must behave alike from outside.
struct AgentBuild {
    std::string name;
    std::filesystem::path executable;
};

// The builds this test program was configured with.
const std::vector<AgentBuild>& agentBuilds();

// The suites of the end-to-end tests take the build as their parameter.
class AgentBuildTest : public ::testing::TestWithParam<AgentBuild> {};
std::string buildName(const ::testing::TestParamInfo<AgentBuild>& info);
void PrintTo(const AgentBuild& build, std::ostream* out);

struct SimAnswer {
    int exitStatus = -1;
    nlohmann::json value; // the one JSON value halcyra-sim printed; null when none
};

// One end-to-end test's world: a home folder, a control socket and a launchctl record of its
// own, the real Halcyra.app executable started in it as often as the test asks, and
// halcyra-sim --json to drive it. Every agent it started is killed and reaped when it goes,
// and its folder removed, whatever the test's outcome. Waits poll with a generous guard against
// hangs only (the sanitizer builds are slow); no test measures time.
class AgentUnderTest {
public:
    static constexpr std::chrono::seconds guard{90};

    explicit AgentUnderTest(const AgentBuild& build);
    ~AgentUnderTest();
    AgentUnderTest(const AgentUnderTest&) = delete;
    AgentUnderTest& operator=(const AgentUnderTest&) = delete;

    // The agents started from now on run on a manual clock (HALCYRA_SIM_CLOCK=manual), which
    // only advance moves.
    void runOnManualClock() { manualClock_ = true; }
    // Lets `seconds` of the manual clock pass; the clock reading after it, or null after a
    // failed expectation. Everything due meanwhile has run and been logged when it returns.
    nlohmann::json advance(double seconds);

    // Starts one more agent process; it runs until it ends or this object goes.
    pid_t start();
    // Starts an agent and waits until its control socket answers.
    pid_t startServing();
    // Waits for `pid` to end; its exit status, or 128 + the signal that ended it. On the guard
    // the process is killed and the result is nothing.
    std::optional<int> waitForExit(pid_t pid);
    bool isRunning(pid_t pid);

    // halcyra-sim --json with `arguments`.
    SimAnswer sim(const std::vector<std::string>& arguments);
    // The same, expecting exit status 0; the value, or null after a failed expectation.
    nlohmann::json simOk(const std::vector<std::string>& arguments);
    // Starts halcyra-sim --json in the background (for a command that waits on a modal
    // alert); waitForSim collects it.
    pid_t startSim(const std::vector<std::string>& arguments);
    SimAnswer waitForSim(pid_t pid);

    // Polls until `condition` holds; false on the guard.
    static bool eventually(const std::function<bool()>& condition);
    // Until the status item's symbol is `symbol`; the status then, or null on the guard.
    nlohmann::json waitForSymbol(const std::string& symbol);

    // The log as "LEVEL message" entries, time stamps dropped.
    std::vector<std::string> log() const;
    std::size_t count(const std::string& entry) const;
    // Until the log holds `entry` at least `times` times.
    bool waitForLog(const std::string& entry, std::size_t times = 1);
    // Until the log holds one of `entries`; the one found first in the log, or nothing.
    std::optional<std::string> waitForAnyLog(const std::vector<std::string>& entries);

    const std::filesystem::path& folder() const { return folder_.path(); }
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& socketPath() const { return socket_; }
    std::filesystem::path logFile() const { return home_ / "Library/Logs/Halcyra.log"; }
    std::filesystem::path lockFile() const {
        return home_ / "Library/Caches/com.quorvel.Halcyra.lock";
    }
    std::filesystem::path launchAgentFile() const {
        return home_ / "Library/LaunchAgents/com.quorvel.Halcyra.plist";
    }
    // The agent's standard output and error, all starts together.
    std::string agentOutput() const;

    // The executable under test and whether its path counts as transient for launch at login
    // (a build tree under /tmp).
    const std::filesystem::path& executable() const { return build_.executable; }
    bool executableIsTransient() const;

    // A different socket path for the agents started from now on.
    void setSocketPath(std::filesystem::path path) { socket_ = std::move(path); }
    // Whether the agents started from now on wait for `launch` (HALCYRA_SIM_HOLD_LAUNCH=1).
    void setHoldLaunch(bool hold) { holdLaunch_ = hold; }

private:
    std::vector<std::string> environment() const;
    pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                int outputFd) const;

    AgentBuild build_;
    test::TemporaryFolder folder_;
    std::filesystem::path home_;
    std::filesystem::path socket_;
    bool manualClock_ = false;
    bool holdLaunch_ = false;
    // Reaps `pid` if it has ended; its status then.
    std::optional<int> reap(pid_t pid);

    std::vector<pid_t> agents_;                // started, not yet reaped
    std::vector<std::pair<pid_t, int>> exits_; // reaped, with their status
    std::vector<std::pair<pid_t, int>> sims_;  // background halcyra-sim and its output pipe
};

} // namespace halcyra::e2e
