// Start, shutdown, and the components' callbacks turned into engine events or bridge requests.

#include "Halcyra/MenuBarController.h"
#include "HalcyraCore/L10n.h"
#include "HalcyraCore/WeakCallback.h"
#include "Platform/MainBundle.h"

namespace halcyra {

std::string MenuBarController::launchVersion() const {
    return platform_.mainBundle
        .objectForInfoDictionaryKey(platform::MainBundle::shortVersionStringKey)
        .value_or(fallbackVersion);
}

void MenuBarController::start() {
    hasShutDown_ = false;
    logger_.info("Halcyra launching (v" + launchVersion() +
                 ", native SidecarCore, lang=" + L10n::activeLanguageCode() + ")");
    launchAgentManager_.ensureInstalledIfNeeded();
    setupStatusItem();
    // Wired before anything starts, and every report arrives through the main loop that this
    // call occupies until it returns: `boot` is always the engine's first event.
    wireCallbacks();
    displayMonitor_->start();
    screenLockMonitor_->start();
    sidecarBridge_->startMonitoring();

    hotkeyManager_ = GlobalHotkeyManager::create(
        platform_.carbonEvents, platform_.keyboardLayouts, platform_.mainQueue,
        weakly(weak_from_this(), &MenuBarController::hotkeyPressed), logger_);
    if (!hotkeyManager_->registerHotKey()) {
        // The agent runs on without the shortcut; the menu still offers Connect now.
        logger_.warn("Global hotkey Ctrl+Option+Cmd+V could not be registered (shortcut conflict)");
    }

    const std::optional<VirtualDisplayInfo> display = checkDisplayAndSetGate();
    const Snapshots snapshots = sidecarBridge_->currentSnapshots();
    const ConnectionSummary summary = connectionSummary(display, snapshots);
    dispatch(AutoConnectEvent::boot{summary.isConnected, summary.displaySummary,
                                    autoConnectEnabled(), snapshots.available,
                                    screenLockMonitor_->isScreenLocked()},
             "boot");
    updateStatusIcon();
}

void MenuBarController::shutdown() {
    if (hasShutDown_) {
        return;
    }
    hasShutDown_ = true;
    cancelTimer(retryTimer_);
    cancelTimer(absenceTimer_);
    // A flashed title stays on screen; only its clearing is called off.
    if (statusTitleClearWorkItem_) {
        statusTitleClearWorkItem_->cancel();
        statusTitleClearWorkItem_.reset();
    }
    sidecarBridge_->cancelPendingConnect();
    sidecarBridge_->stopMonitoring();
    displayMonitor_->stop();
    screenLockMonitor_->stop();
    if (hotkeyManager_) {
        hotkeyManager_->unregister();
    }
    powerAssertionManager_.release();
}

void MenuBarController::wireCallbacks() {
    const std::weak_ptr<MenuBarController> weak = weak_from_this();
    displayMonitor_->onChange = weakly(weak, &MenuBarController::displayChanged);
    sidecarBridge_->onSnapshotUpdate = weakly(weak, &MenuBarController::snapshotsUpdated);
    screenLockMonitor_->onLockStateChanged = weakly(weak, &MenuBarController::lockStateChanged);
    screenLockMonitor_->onSystemPause = weakly(weak, &MenuBarController::systemPaused);
    screenLockMonitor_->onSystemWake = weakly(weak, &MenuBarController::systemWoke);
}

void MenuBarController::displayChanged(const std::optional<VirtualDisplayInfo>& info) {
    if (!takesInput()) {
        return;
    }
    sidecarBridge_->setVirtualDisplayActive(info.has_value());
    if (info) {
        dispatch(AutoConnectEvent::virtualDisplayConnected{info->summary(), now()},
                 "displayConnected");
        return;
    }
    const Snapshots snapshots = sidecarBridge_->currentSnapshots();
    if (snapshots.connected) {
        // The bridge still believes a Vision Pro is connected although its display is gone:
        // let a fresh read of the devices decide, through the snapshot handler.
        sidecarBridge_->triggerRelayRefresh("displayDisconnectedVerify");
        return;
    }
    dispatch(AutoConnectEvent::virtualDisplayDisconnected{now(), snapshots.available.has_value()},
             "displayDisconnected");
}

void MenuBarController::snapshotsUpdated(const Snapshot& available, const Snapshot& connected) {
    if (!takesInput()) {
        return;
    }
    const bool displayFound = checkDisplayAndSetGate().has_value();
    dispatch(AutoConnectEvent::sidecarSnapshotUpdated{available, connected,
                                                      screenLockMonitor_->isScreenLocked(), now(),
                                                      displayFound},
             "sidecarSnapshotUpdated");
}

void MenuBarController::lockStateChanged(bool locked) {
    if (!takesInput()) {
        return;
    }
    refreshBridgePollingFlag();
    if (locked) {
        return; // the engine sees the lock in later events
    }
    sidecarBridge_->triggerRelayRefresh("screenUnlocked");
    dispatch(AutoConnectEvent::screenUnlocked{sidecarBridge_->currentSnapshots().available, now()},
             "screenUnlocked");
}

void MenuBarController::systemPaused(const std::string& reason) {
    if (!takesInput()) {
        return;
    }
    logger_.info("Pausing Sidecar polling & pending connect (" + reason + ")");
    refreshBridgePollingFlag();
    // A connect in progress ends unsuccessfully and reports back as connectAttemptFinished.
    sidecarBridge_->cancelPendingConnect();
}

void MenuBarController::systemWoke() {
    if (!takesInput()) {
        return;
    }
    refreshBridgePollingFlag();
    sidecarBridge_->triggerRelayRefresh("systemWake");
}

void MenuBarController::hotkeyPressed() {
    if (!takesInput()) {
        return;
    }
    handleManualConnect("globalHotkey");
}

} // namespace halcyra
