// halcyra-sim: drives the agent running on the simulated Mac from the terminal.
#include "Platform/Posix/ProcessEnvironment.h"
#include "SimulatedMacControl/ControlCommandLine.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const halcyra::platform::ProcessEnvironment environment;
    using halcyra::sim::ControlCommandLine;
    return ControlCommandLine::run(arguments, environment, std::cout, std::cerr,
                                   ControlCommandLine::standardOutputTerminalSize);
}
