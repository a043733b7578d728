#pragma once

// A control server on a temporary socket, served by the test's main loop, and the client code
// (the client and the command line) run on a thread of their own, as a second process would.

#include "Dispatch/MainQueue.h"
#include "Dispatch/RunLoop.h"
#include "Platform/Environment.h"
#include "SimulatedMac/SimulatedPlatform.h"
#include "SimulatedMacControl/ControlClient.h"
#include "SimulatedMacControl/ControlCommandLine.h"
#include "SimulatedMacControl/ControlServer.h"
#include "Support/TemporaryFolder.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace halcyra::sim::testsupport {

class MapEnvironment final : public platform::Environment {
public:
    explicit MapEnvironment(std::map<std::string, std::string> values)
        : values_(std::move(values)) {}
    std::optional<std::string> value(const std::string& name) const override {
        const auto found = values_.find(name);
        return found != values_.end() ? std::optional(found->second) : std::nullopt;
    }

private:
    std::map<std::string, std::string> values_;
};

struct CommandLineResult {
    int status = -1;
    std::string out;
    std::string err;
    nlohmann::json json() const { return nlohmann::json::parse(out, nullptr, false); }
};

// Up to `count` answer lines, as they come; fewer when the connection ends or goes quiet.
inline std::vector<nlohmann::json> readAnswers(ControlClient& client, std::size_t count) {
    std::vector<nlohmann::json> answers;
    while (answers.size() < count) {
        const auto line = client.readLine(30);
        if (!line) {
            break;
        }
        answers.push_back(nlohmann::json::parse(*line, nullptr, false));
    }
    return answers;
}

class ControlSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override { startServer(); }

    void TearDown() override {
        server.reset();
        dispatch::RunLoop::main().discardAll();
    }

    void startServer(std::optional<uid_t> allowedUid = std::nullopt) {
        startServer(ControlServer::Options{.allowedUid = allowedUid});
    }

    // With `options`; its socket and log are the test's.
    void startServer(ControlServer::Options options) {
        server.reset();
        simulatedMac = std::make_unique<SimulatedPlatform>(
            SimulatedPlatform::Options{nullptr, folder.path() / "Preferences.plist"});
        options.socketPath = socketPath;
        options.logFile = logFile;
        std::string error;
        server = ControlServer::start(*simulatedMac, std::move(options), error);
        ASSERT_NE(server, nullptr) << error;
    }

    // Runs `work` on a thread of its own while the main loop serves it; the thread wakes the
    // loop when done, so the wait ends as soon as the work has.
    template <typename Work> auto onClient(Work work) {
        std::optional<decltype(work())> result;
        std::atomic<bool> done = false;
        std::thread client([&] {
            result.emplace(work());
            done = true;
            dispatch::MainQueue::shared().async([] {});
        });
        // Only a guard against hanging forever; the tests never depend on how long it took.
        dispatch::RunLoop::main().runUntil([&done] { return done.load(); }, 120);
        client.join();
        return std::move(*result);
    }

    // One request through the client code.
    ControlProtocol::Answer call(const std::string& command,
                                 nlohmann::json args = nlohmann::json::object()) {
        auto answer = onClient([&] {
            ControlClient client;
            std::string error;
            EXPECT_TRUE(client.connect(socketPath, error)) << error;
            auto got = client.request(command, args, 30, error);
            EXPECT_TRUE(got.has_value()) << error;
            return got.value_or(ControlProtocol::Answer{});
        });
        return answer;
    }

    // halcyra-sim with these arguments, finding the server through the environment.
    CommandLineResult cli(std::vector<std::string> arguments) {
        return onClient([&] { return runCommandLine(arguments); });
    }

    CommandLineResult runCommandLine(const std::vector<std::string>& arguments) const {
        const MapEnvironment environment({{"HALCYRA_SIM_SOCKET", socketPath.string()}});
        std::ostringstream out;
        std::ostringstream err;
        CommandLineResult result;
        result.status = ControlCommandLine::run(arguments, environment, out, err);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    test::TemporaryFolder folder{"halcyra-control"};
    std::filesystem::path socketPath = folder.path() / "control.sock";
    std::filesystem::path logFile = folder.path() / "Halcyra.log";
    std::unique_ptr<SimulatedPlatform> simulatedMac;
    std::unique_ptr<ControlServer> server;
};

} // namespace halcyra::sim::testsupport
