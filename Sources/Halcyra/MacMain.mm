// The agent's entry on a Mac: the shared startup over the Mac platform, and nothing of the
// simulation. Off Apple the OS beneath the same backend is our stand-in of it over the simulated
// Mac, and the simulated Mac's control surface is served beside the agent, as the simulated
// entry serves it.

#include "Halcyra/AgentStartup.h"
#include "HalcyraCore/AppLogger.h"
#include "MacPlatform/MacMainBundle.h"
#include "MacPlatform/MacPlatform.h"
#if !defined(__APPLE__)
#include "MacOSStandIn/Foundation/GNUstepUserFolders.h"
#include "MacOSStandIn/StandInSystemRoot.h"
#include "Platform/Posix/ProcessEnvironment.h"
#include "SimulatedMac/SimulatedTime.h"
#include "SimulatedMac/SimulatedWorld.h"
#include "SimulatedMacControl/ControlSurface.h"
#endif

#import <Foundation/Foundation.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Where absolute system paths resolve.
std::filesystem::path systemRoot() {
#if defined(__APPLE__)
    return "/";
#else
    return halcyra::standin::systemRoot();
#endif
}

} // namespace

int main() {
    using namespace halcyra;
#if !defined(__APPLE__)
    // GNUstep's Foundation keeps a user's files under the home the user database names; a Mac
    // app's preferences live in the home it runs with, so they go there, before anything reads
    // them.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        sim::GNUstepUserFolders::moveThisProcessInto(home);
    }
#endif
    // Objects the startup autoreleases before the event loop (which has pools of its own) runs.
    // The process ends inside run(), so the pool is never drained, which costs nothing.
    @autoreleasepool {
        const auto mainBundle = std::make_shared<const platform::MacMainBundle>();
        AgentStartup startup(*mainBundle, AppLogger::shared());
#if defined(__APPLE__)
        platform::MacPlatform mac(mainBundle, systemRoot());
        startup.run(mac.platform(), {});
#else
        auto& world = sim::SimulatedWorld::current();
        // Nothing in the agent's process reads the records tests read back; they would grow.
        world.stopKeepingTestRecords();
        const auto time = sim::chooseSimulatedTime(
            platform::ProcessEnvironment(),
            [](const std::string& line) { AppLogger::shared().warn(line); },
            [] { AppLogger::shared().waitUntilWritten(2.0); });
        if (time) {
            time->install(world);
        }
        platform::MacPlatform mac(mainBundle, systemRoot(), time ? time->clock() : nullptr);
        std::unique_ptr<sim::ControlServer> controlSurface;
        startup.run(mac.platform(),
                    {.beforeRun =
                         [&] {
                             controlSurface = sim::startControlSurface(
                                 {world, mac.platform().environment,
                                  sim::GNUstepUserFolders::userDefaultsFileOfThisProcess(), time},
                                 AppLogger::shared().logFileURL(),
                                 [](const std::string& line) { AppLogger::shared().warn(line); });
                         },
                     .afterRun = [&] { controlSurface.reset(); }});
#endif
    }
}
