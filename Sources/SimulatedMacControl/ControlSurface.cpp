/*
 * Connects the simulation's clock and control socket to a starting agent, following its
 * environment. Each function returns what it made, or null when there is none, and the caller owns
 * the result. Trouble is reported both through warn and on standard error, and neither function
 * treats it as fatal.
 */
#include "SimulatedMacControl/ControlSurface.h"

#include "Platform/Environment.h"
#include "SimulatedMac/SimulatedTime.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <cstdio>
#include <utility>

namespace halcyra::sim {

namespace {

constexpr const char* holdLaunchVariable = "HALCYRA_SIM_HOLD_LAUNCH";

} // namespace

std::shared_ptr<SimulatedTime>
chooseSimulatedTime(const platform::Environment& environment,
                    const std::function<void(const std::string&)>& warn,
                    std::function<void()> catchUp) {
    std::string problem;
    // A problem does not end the function: it is reported, and whatever clock came back, null
    // included, is still returned.
    auto time = SimulatedTime::fromEnvironment(environment, problem);
    if (!problem.empty()) {
        warn(problem);
        std::fprintf(stderr, "halcyra: %s\n", problem.c_str());
    }
    // Without a manual clock nothing is advanced by hand, so catchUp is dropped unused.
    if (time) {
        time->setCatchUp(std::move(catchUp));
        std::fprintf(stderr, "halcyra: the simulated Mac's clock is manual; move it with "
                             "halcyra-sim clock advance SECONDS\n");
    }
    return time;
}

std::unique_ptr<ControlServer>
startControlSurface(ControlServer::Served served, std::filesystem::path logFile,
                    const std::function<void(const std::string&)>& warn) {
    // Taken before served is moved into start; it refers to the caller's world, which the move
    // leaves in place.
    SimulatedWorld& world = served.world;
    // Only the exact value "1" holds the launch; unset, empty or "true" does not.
    const bool holdsLaunch = served.environment.value(holdLaunchVariable) == "1";
    std::string error;
    auto server = ControlServer::start(std::move(served),
                                       {.logFile = std::move(logFile), .warn = warn}, error);
    if (!server) {
        const std::string line =
            "Simulated Mac control socket unavailable, running without it: " + error;
        warn(line);
        // Also where whoever started this agent looks, as the served socket's line goes.
        std::fprintf(stderr, "halcyra: %s\n", line.c_str());
        // Returning here also skips the hold, which would otherwise leave the launch waiting for a
        // command that cannot arrive.
        return nullptr;
    }
    std::fprintf(stderr, "halcyra: simulated Mac control socket at %s\n",
                 server->socketPath().c_str());
    // Only with the socket served, so that something can say `launch`.
    if (holdsLaunch) {
        world.application().holdLaunch();
        std::fprintf(stderr, "halcyra: waiting for halcyra-sim launch\n");
    }
    return server;
}

} // namespace halcyra::sim
