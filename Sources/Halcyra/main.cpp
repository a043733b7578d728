// The agent's entry on the simulated Mac: the shared startup over the simulated ports, with the
// simulated Mac's control surface beside it, which plays the world around the agent from outside
// the process and can hold the launch until that world is set up.

#include "Halcyra/AgentStartup.h"
#include "HalcyraCore/AppLogger.h"
#include "Platform/Posix/PosixMainBundle.h"
#include "SimulatedMac/SimulatedPlatform.h"
#include "SimulatedMac/SimulatedWorld.h"
#include "SimulatedMacControl/ControlServer.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace {

using namespace halcyra;

constexpr const char* holdLaunchVariable = "HALCYRA_SIM_HOLD_LAUNCH";

// The simulated Mac's control surface (its socket served on this main loop, driven by
// halcyra-sim) starts here, once the application object exists and before its run loop runs.
// It is a window onto the simulation, not part of the agent: its success goes to the terminal
// only, so the agent's log holds the agent's own lines, while a socket that cannot be served
// costs the agent nothing but that window, so the agent runs on and says why in its log.
std::unique_ptr<sim::ControlServer> startSimulatedMacControlSurface(sim::SimulatedPlatform& mac) {
    std::string error;
    auto server =
        sim::ControlServer::start(mac, {.logFile = AppLogger::shared().logFileURL()}, error);
    if (server) {
        std::fprintf(stderr, "halcyra: simulated Mac control socket at %s\n",
                     server->socketPath().c_str());
        // Only with the socket served, so that something can say `launch`: the world (headsets,
        // the lock) is then set up before the agent's first look at it.
        if (mac.platform().environment.value(holdLaunchVariable) == "1") {
            mac.world().application().holdLaunch();
            std::fprintf(stderr, "halcyra: waiting for halcyra-sim launch\n");
        }
    } else {
        AppLogger::shared().warn("Simulated Mac control socket unavailable, running without it: " +
                                 error);
    }
    return server;
}

} // namespace

int main() {
    const auto mainBundle = std::make_shared<const platform::PosixMainBundle>();
    AgentStartup startup(*mainBundle, AppLogger::shared());

    sim::SimulatedPlatform::Options macOptions;
    macOptions.mainBundle = mainBundle;
    macOptions.keepsTestRecords = false;
    sim::SimulatedPlatform simulatedMac(std::move(macOptions));
    std::unique_ptr<sim::ControlServer> controlSurface;
    startup.run(
        simulatedMac.platform(),
        {.beforeRun = [&] { controlSurface = startSimulatedMacControlSurface(simulatedMac); },
         // On the main thread, after the delegate has shut down: quit's answer still gets
         // out, and the socket file goes away with the agent.
         .afterRun = [&] { controlSurface.reset(); }});
}
