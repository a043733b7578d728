#include "SimulatedMac/SimulatedPlatform.h"

#include "Dispatch/Clock.h"
#include "Platform/Posix/PosixMainBundle.h"
#include "Platform/Posix/PropertyListUserDefaults.h"
#include "SimulatedMac/SidecarWorld.h"
#include "SimulatedMac/SimApplication.h"
#include "SimulatedMac/SimLoginSession.h"
#include "SimulatedMac/SimNotificationCenter.h"
#include "SimulatedMac/SimNotifyService.h"
#include "SimulatedMac/SimPowerAssertions.h"
#include "SimulatedMac/SimRuntime.h"
#include "SimulatedMac/SimScreens.h"
#include "SimulatedMac/SimStatusBar.h"
#include "SimulatedMac/SimSymbolImages.h"
#include "SimulatedMac/SimWorkspace.h"

namespace halcyra::sim {

namespace {

std::filesystem::path userDefaultsFileFor(const std::filesystem::path& file) {
    return file.empty() ? platform::PropertyListUserDefaults::standardFileURL() : file;
}

} // namespace

SimulatedPlatform::SimulatedPlatform() : SimulatedPlatform(Options{}) {}

SimulatedPlatform::SimulatedPlatform(Options options)
    : userDefaultsFile_(userDefaultsFileFor(options.userDefaultsFile)),
      userDefaults_(std::make_unique<platform::PropertyListUserDefaults>(userDefaultsFile_)),
      mainBundle_(options.mainBundle ? std::move(options.mainBundle)
                                     : std::make_shared<const platform::PosixMainBundle>()),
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
                SimApplication::shared(),
                SimStatusBar::shared(),
                interfaceFactory_,
                SimSymbolImages::shared(),
                SimWorkspace::shared(),
                *mainBundle_,
                preferredLanguages_,
                propertyLists_,
                options.clock ? std::move(options.clock) : dispatch::Clock::system()} {
    if (!options.keepsTestRecords) {
        SimNotificationCenter::defaultCenter().setRecordsPosts(false);
        SimNotificationCenter::distributedCenter().setRecordsPosts(false);
        SimNotificationCenter::workspaceCenter().setRecordsPosts(false);
        SidecarWorld::shared().setKeepsCallLog(false);
    }
}

SimulatedPlatform::~SimulatedPlatform() = default;

} // namespace halcyra::sim
