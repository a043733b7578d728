#include "MacPlatform/MacPlatform.h"

#include "Dispatch/Clock.h"
#include "Dispatch/MainQueue.h"
#include "MacPlatform/MacDynamicLoader.h"
#include "MacPlatform/MacNotificationCenter.h"
#include "MacPlatform/MacObjCRuntime.h"
#include "MacPlatform/MacPreferredLanguages.h"
#include "MacPlatform/MacPropertyListSerialization.h"
#include "Platform/Posix/PosixProcessLauncher.h"
#include "Platform/Posix/ProcessEnvironment.h"
// The ports whose Mac side is still to be written (README.md lists them); the build compiles this
// file only once every one exists.
#include "MacPlatform/MacApplication.h"
#include "MacPlatform/MacCarbonEvents.h"
#include "MacPlatform/MacInterfaceFactory.h"
#include "MacPlatform/MacKeyboardLayouts.h"
#include "MacPlatform/MacLoginSession.h"
#include "MacPlatform/MacNotifyService.h"
#include "MacPlatform/MacPowerAssertions.h"
#include "MacPlatform/MacScreenList.h"
#include "MacPlatform/MacStatusBar.h"
#include "MacPlatform/MacSymbolImages.h"
#include "MacPlatform/MacUserDefaults.h"
#include "MacPlatform/MacWorkspace.h"

#include <utility>

namespace halcyra::platform {

struct MacPlatform::Ports {
    Ports(std::shared_ptr<const MainBundle> bundle, const std::filesystem::path& systemRoot,
          std::shared_ptr<dispatch::Clock> time)
        : mainBundle(std::move(bundle)), clock(time ? std::move(time) : dispatch::Clock::system()),
          dynamicLoader(systemRoot), processLauncher(systemRoot) {}

    Platform aggregate() {
        return Platform{runtime,
                        dynamicLoader,
                        notifyService,
                        MacNotificationCenter::defaultCenter(),
                        MacNotificationCenter::distributedCenter(),
                        MacNotificationCenter::workspaceCenter(),
                        screens,
                        loginSession,
                        powerAssertions,
                        carbonEvents,
                        keyboardLayouts,
                        processLauncher,
                        environment,
                        userDefaults,
                        MacApplication::shared(),
                        MacStatusBar::system(),
                        interfaceFactory,
                        symbolImages,
                        workspace,
                        *mainBundle,
                        preferredLanguages,
                        propertyLists,
                        dispatch::MainQueue::shared(),
                        clock};
    }

    std::shared_ptr<const MainBundle> mainBundle;
    std::shared_ptr<dispatch::Clock> clock;
    MacObjCRuntime runtime;
    MacDynamicLoader dynamicLoader;
    MacNotifyService notifyService;
    MacScreenList screens;
    MacLoginSession loginSession;
    MacPowerAssertions powerAssertions;
    MacCarbonEvents carbonEvents;
    MacKeyboardLayouts keyboardLayouts;
    PosixProcessLauncher processLauncher;
    ProcessEnvironment environment;
    MacUserDefaults userDefaults;
    MacInterfaceFactory interfaceFactory;
    MacSymbolImages symbolImages;
    MacWorkspace workspace;
    MacPreferredLanguages preferredLanguages;
    MacPropertyListSerialization propertyLists;
};

MacPlatform::MacPlatform(std::shared_ptr<const MainBundle> mainBundle,
                         const std::filesystem::path& systemRoot,
                         std::shared_ptr<dispatch::Clock> clock)
    : ports_(std::make_unique<Ports>(std::move(mainBundle), systemRoot, std::move(clock))),
      platform_(ports_->aggregate()) {}

MacPlatform::~MacPlatform() = default;

} // namespace halcyra::platform
