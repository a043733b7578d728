/*
 * Assembles one Platform from the facilities of a shared world and from objects that
 * SimulatedPlatform owns. Members are initialized in the order of their declaration, which puts
 * platform_ last: the pieces passed to it already exist, and they outlive it on destruction.
 */
#include "SimulatedMac/SimulatedPlatform.h"

#include "Dispatch/Clock.h"
#include "Dispatch/MainQueue.h"
#include "Platform/Posix/PosixMainBundle.h"
#include "Platform/Posix/PropertyListUserDefaults.h"
#include "SimulatedMac/SimulatedWorld.h"

namespace halcyra::sim {

namespace {

// The resolved path is what gets stored, so userDefaultsFile() reports the file in use even when
// the option was empty.
std::filesystem::path userDefaultsFileFor(const std::filesystem::path& file) {
    return file.empty() ? platform::PropertyListUserDefaults::standardFileURL() : file;
}

} // namespace

SimulatedPlatform::SimulatedPlatform() : SimulatedPlatform(Options{}) {}

// world_ has to be set first, because dynamicLoader_ and later initializers draw on it. Only a
// reference is kept, so a world passed in the options must outlive this object.
SimulatedPlatform::SimulatedPlatform(Options options)
    : world_(options.world != nullptr ? *options.world : SimulatedWorld::current()),
      dynamicLoader_(world_), userDefaultsFile_(userDefaultsFileFor(options.userDefaultsFile)),
      userDefaults_(std::make_unique<platform::PropertyListUserDefaults>(
          userDefaultsFile_, std::move(options.userDefaultsWarn))),
      interfaceFactory_(world_.alerts()),
      mainBundle_(options.mainBundle ? std::move(options.mainBundle)
                                     : std::make_shared<const platform::PosixMainBundle>()),
      platform_{world_.runtime(),
                dynamicLoader_,
                world_.notifyService(),
                world_.defaultCenter(),
                world_.distributedCenter(),
                world_.workspaceCenter(),
                world_.screens(),
                world_.loginSession(),
                world_.powerAssertions(),
                world_.carbonEvents(),
                world_.keyboardLayouts(),
                processLauncher_,
                environment_,
                *userDefaults_,
                world_.application(),
                world_.statusBar(),
                interfaceFactory_,
                world_.symbolImages(),
                world_.workspace(),
                *mainBundle_,
                preferredLanguages_,
                propertyLists_,
                dispatch::MainQueue::shared(),
                options.clock ? std::move(options.clock) : dispatch::Clock::system()} {
    // The world is shared, so this also affects other platforms built on it, and constructing a
    // later one with keepsTestRecords set does not undo it.
    if (!options.keepsTestRecords) {
        world_.stopKeepingTestRecords();
    }
}

SimulatedPlatform::~SimulatedPlatform() = default;

} // namespace halcyra::sim
