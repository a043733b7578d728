// The agent's entry on the simulated Mac: the shared startup over the simulated ports, with the
// simulated Mac's control surface beside it, which plays the world around the agent from outside
// the process and can hold the launch until that world is set up.

#include "Halcyra/AgentStartup.h"
#include "HalcyraCore/AppLogger.h"
#include "Platform/Posix/PosixMainBundle.h"
#include "Platform/Posix/ProcessEnvironment.h"
#include "SimulatedMac/SimulatedPlatform.h"
#include "SimulatedMac/SimulatedTime.h"
#include "SimulatedMacControl/ControlSurface.h"

#include <memory>
#include <string>
#include <utility>

int main() {
    using namespace halcyra;
    const auto mainBundle = std::make_shared<const platform::PosixMainBundle>();
    AgentStartup startup(*mainBundle, AppLogger::shared());
    const auto time = sim::chooseSimulatedTime(
        platform::ProcessEnvironment(),
        [](const std::string& line) { AppLogger::shared().warn(line); },
        [] { AppLogger::shared().waitUntilWritten(2.0); });

    sim::SimulatedPlatform::Options macOptions;
    macOptions.clock = time ? time->clock() : nullptr;
    macOptions.mainBundle = mainBundle;
    macOptions.keepsTestRecords = false;
    macOptions.userDefaultsWarn = [](const std::string& line) { AppLogger::shared().warn(line); };
    sim::SimulatedPlatform simulatedMac(std::move(macOptions));
    if (time) {
        time->install(simulatedMac.world());
    }
    std::unique_ptr<sim::ControlServer> controlSurface;
    startup.run(simulatedMac.platform(),
                {.beforeRun =
                     [&] {
                         controlSurface = sim::startControlSurface(
                             {simulatedMac.world(), simulatedMac.platform().environment,
                              simulatedMac.userDefaultsFile(), time},
                             AppLogger::shared().logFileURL(),
                             [](const std::string& line) { AppLogger::shared().warn(line); });
                     },
                 // On the main thread, after the delegate has shut down: quit's answer still
                 // gets out, and the socket file goes away with the agent.
                 .afterRun = [&] { controlSurface.reset(); }});
}
