/*
 * Ties the controller's life to the application's launch and termination callbacks.
 */
#include "Halcyra/AppDelegate.h"

namespace halcyra {

AppDelegate::AppDelegate(SingleInstanceLock& instanceLock, const platform::Platform& platform,
                         AppLogger& logger)
    : instanceLock_(instanceLock), platform_(platform), logger_(logger) {}

void AppDelegate::applicationDidFinishLaunching() {
    menuBarController_ = MenuBarController::create(platform_, logger_);
    menuBarController_->start();
}

void AppDelegate::applicationWillTerminate() {
    if (menuBarController_) {
        menuBarController_->shutdown();
    }
    menuBarController_.reset();
    // Given up last, so that another copy can take the lock only after this controller has shut
    // down.
    instanceLock_.release();
}

} // namespace halcyra
