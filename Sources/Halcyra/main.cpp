// The agent's entry: one copy per user, a menu-bar-only application, and the application's run
// loop, whose delegate starts and finally shuts down the controller. On this machine the ports
// are the simulated Mac's.

#include "Halcyra/AppDelegate.h"
#include "Halcyra/TerminationSignalWatcher.h"
#include "HalcyraCore/AppLogger.h"
#include "HalcyraCore/L10n.h"
#include "HalcyraCore/SingleInstanceLock.h"
#include "Platform/Application.h"
#include "Platform/Posix/FileSizeLimit.h"
#include "Platform/Posix/PosixMainBundle.h"
#include "SimulatedMac/ControlServer.h"
#include "SimulatedMac/SimApplication.h"
#include "SimulatedMac/SimulatedPlatform.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

using namespace halcyra;

constexpr const char* defaultBundleID = "com.quorvel.Halcyra";
constexpr const char* holdLaunchVariable = "HALCYRA_SIM_HOLD_LAUNCH";

// Lets the lines logged so far reach the log file before the process ends. Bounded, so a logger
// that cannot write never keeps the process alive.
void flushLog() {
    auto written = std::make_shared<std::promise<void>>();
    std::future<void> done = written->get_future();
    AppLogger::shared().flush([written] { written->set_value(); });
    done.wait_for(std::chrono::seconds(2));
}

// Ends the process at once. Queue threads of components already gone may still be finishing a
// task; running the static destructors under them would pull the ground from under their feet.
[[noreturn]] void endProcess() {
    flushLog();
    std::fflush(nullptr);
    ::_exit(0);
}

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
            sim::SimApplication::shared().holdLaunch();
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
    // Past a file-size limit a write then fails with EFBIG, which the logger and the atomic
    // writer handle, instead of the signal ending the agent mid-line.
    platform::ignoreFileSizeLimitSignal();
    const platform::PosixMainBundle mainBundle;
    const std::string bundleID = mainBundle.bundleIdentifier().value_or(defaultBundleID);
    SingleInstanceLock instanceLock(SingleInstanceLock::defaultLockFileURL(bundleID));
    if (!instanceLock.acquire()) {
        AppLogger::shared().info(
            "Another Halcyra instance holds single-instance lock; exiting duplicate pid=" +
            std::to_string(::getpid()));
        endProcess();
    }

    sim::SimulatedPlatform::Options macOptions;
    macOptions.keepsTestRecords = false;
    sim::SimulatedPlatform simulatedMac(std::move(macOptions));
    const platform::Platform& platform = simulatedMac.platform();
    // Before the first text is looked up; the ports live until the process ends.
    L10n::configure(platform.preferredLanguages, platform.mainBundle, platform.propertyLists);
    platform::Application& app = platform.application;
    const auto delegate = std::make_shared<AppDelegate>(instanceLock, platform);
    // No Dock icon and no application menu: the status item is the agent's only presence.
    app.setActivationPolicy(platform::Application::ActivationPolicy::accessory);
    app.setDelegate(delegate);
    auto controlSurface = startSimulatedMacControlSurface(simulatedMac);
    const TerminationSignalWatcher signals([&app] { app.terminate(); });
    app.run();
    // On the main thread, after the delegate has shut down: quit's answer still gets out, and
    // the socket file goes away with the agent.
    controlSurface.reset();
    endProcess();
}
