#pragma once

#include "Halcyra/MenuBarController.h"
#include "HalcyraCore/AppLogger.h"
#include "HalcyraCore/SingleInstanceLock.h"
#include "Platform/Application.h"
#include "Platform/Platform.h"

#include <memory>

namespace halcyra {

// The application's delegate: builds and starts the one MenuBarController when launching has
// finished, and at termination shuts it down, drops it and gives the single-instance lock up.
// Main thread only (the application calls it there). The application holds it weakly, so the
// entry code keeps it for the whole process; the lock, the ports and the logger must outlive it.
class AppDelegate final : public platform::ApplicationDelegate {
public:
    AppDelegate(SingleInstanceLock& instanceLock, const platform::Platform& platform,
                AppLogger& logger);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Replaces (and so releases) any earlier controller.
    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;

    // The running controller, or null before launching finished and after termination.
    const std::shared_ptr<MenuBarController>& menuBarController() const {
        return menuBarController_;
    }

private:
    SingleInstanceLock& instanceLock_;
    const platform::Platform platform_;
    AppLogger& logger_;
    std::shared_ptr<MenuBarController> menuBarController_;
};

} // namespace halcyra
