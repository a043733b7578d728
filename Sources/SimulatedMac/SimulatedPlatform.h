#pragma once

#include "Platform/MainBundle.h"
#include "Platform/Platform.h"
#include "Platform/Posix/PosixPreferredLanguages.h"
#include "Platform/Posix/PosixPropertyListSerialization.h"
#include "Platform/Posix/ProcessEnvironment.h"
#include "Platform/UserDefaults.h"
#include "SimulatedMac/SimDynamicLoader.h"
#include "SimulatedMac/SimInterfaceFactory.h"
#include "SimulatedMac/SimProcessLauncher.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace halcyra::sim {

// The whole simulated Mac behind one Platform aggregate. What a Mac has once per process (object
// runtime, notification centers, notify service, screens, session, power assertions, hot keys
// and keyboard layouts, the application, status bar, symbols, alerts and workspace) comes from one
// SimulatedWorld, so the stand-in framework, the control surface and the tests see the same world;
// the rest is owned here. System paths resolve under the simulated root (see SimulatedRoot.h).
class SimulatedPlatform {
public:
    struct Options {
        // Null: the process's real clock.
        std::shared_ptr<dispatch::Clock> clock;
        // The preferences file; empty: the standard one under the home folder.
        std::filesystem::path userDefaultsFile;
        // Null: the bundle around the running executable.
        std::shared_ptr<const platform::MainBundle> mainBundle = nullptr;
        // Null: the current world.
        SimulatedWorld* world = nullptr;
        // Whether the world's facilities keep the records tests read back (posted notification
        // names, framework calls). The running agent turns this off: nothing reads them there,
        // and they would grow with its uptime.
        bool keepsTestRecords = true;
        // Hears the problems with the preferences file, one line each; null: nobody.
        std::function<void(const std::string&)> userDefaultsWarn = nullptr;
    };

    SimulatedPlatform();
    explicit SimulatedPlatform(Options options);
    ~SimulatedPlatform();
    SimulatedPlatform(const SimulatedPlatform&) = delete;
    SimulatedPlatform& operator=(const SimulatedPlatform&) = delete;

    const platform::Platform& platform() const { return platform_; }
    SimulatedWorld& world() const { return world_; }

    SimCarbonEvents& carbonEvents() { return world_.carbonEvents(); }
    SimKeyboardLayouts& keyboardLayouts() { return world_.keyboardLayouts(); }
    platform::UserDefaults& userDefaults() { return *userDefaults_; }
    const std::filesystem::path& userDefaultsFile() const { return userDefaultsFile_; }
    const platform::MainBundle& mainBundle() const { return *mainBundle_; }

private:
    SimulatedWorld& world_;
    SimDynamicLoader dynamicLoader_;
    SimProcessLauncher processLauncher_;
    platform::ProcessEnvironment environment_;
    platform::PosixPreferredLanguages preferredLanguages_{environment_};
    platform::PosixPropertyListSerialization propertyLists_;
    std::filesystem::path userDefaultsFile_;
    std::unique_ptr<platform::UserDefaults> userDefaults_;
    SimInterfaceFactory interfaceFactory_;
    std::shared_ptr<const platform::MainBundle> mainBundle_;
    platform::Platform platform_;
};

} // namespace halcyra::sim
