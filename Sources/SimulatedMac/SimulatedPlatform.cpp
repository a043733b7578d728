#include "SimulatedMac/SimulatedPlatform.h"

#include "Dispatch/Clock.h"
#include "Platform/Posix/PropertyListUserDefaults.h"
#include "SimulatedMac/SimLoginSession.h"
#include "SimulatedMac/SimNotificationCenter.h"
#include "SimulatedMac/SimNotifyService.h"
#include "SimulatedMac/SimPowerAssertions.h"
#include "SimulatedMac/SimRuntime.h"
#include "SimulatedMac/SimScreens.h"

namespace halcyra::sim {

namespace {

std::unique_ptr<platform::UserDefaults> makeUserDefaults(const std::filesystem::path& file) {
    return std::make_unique<platform::PropertyListUserDefaults>(
        file.empty() ? platform::PropertyListUserDefaults::standardFileURL() : file);
}

} // namespace

SimulatedPlatform::SimulatedPlatform() : SimulatedPlatform(Options{}) {}

SimulatedPlatform::SimulatedPlatform(Options options)
    : userDefaults_(makeUserDefaults(options.userDefaultsFile)),
      platform_{SimRuntime::shared(),
                dynamicLoader_,
                SimNotifyService::shared(),
                SimNotificationCenter::defaultCenter(),
                SimNotificationCenter::distributedCenter(),
                SimNotificationCenter::workspaceCenter(),
                SimScreens::shared(),
                SimLoginSession::shared(),
                SimPowerAssertions::shared(),
                carbonEvents_,
                keyboardLayouts_,
                processLauncher_,
                environment_,
                *userDefaults_,
                options.clock ? std::move(options.clock) : dispatch::Clock::system()} {}

SimulatedPlatform::~SimulatedPlatform() = default;

} // namespace halcyra::sim
