#pragma once

#include "SimulatedMacControl/ControlServer.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace halcyra::sim {

class SimulatedTime;

// The time the simulated Mac runs on, as the agent's environment asks (HALCYRA_SIM_CLOCK):
// a manual clock, or null for real time. Call it before the platform is built, which takes the
// clock, then install it into the platform's world. A value it does not know goes to `warn`;
// `catchUp` ends every advance (the entry lets its log catch up there). The terminal hears
// which clock runs, since nothing else shows it.
std::shared_ptr<SimulatedTime>
chooseSimulatedTime(const platform::Environment& environment,
                    const std::function<void(const std::string&)>& warn,
                    std::function<void()> catchUp);

// The simulated Mac's control surface beside a running agent, whichever backend runs it over the
// simulated world: its socket served on the agent's main loop, driven by halcyra-sim. Start it
// once the application object exists and before its run loop runs. It is a window onto the
// simulation, not part of the agent: its success goes to the terminal only, so the agent's log
// holds the agent's own lines, while a socket that cannot be served costs the agent nothing but
// that window, so the agent runs on and `warn` says why in its log. With HALCYRA_SIM_HOLD_LAUNCH=1
// in the agent's environment and the socket served, the launch waits for `halcyra-sim launch`,
// so the world (headsets, the lock) can be set up before the agent's first look at it.
std::unique_ptr<ControlServer>
startControlSurface(ControlServer::Served served, std::filesystem::path logFile,
                    const std::function<void(const std::string&)>& warn);

} // namespace halcyra::sim
