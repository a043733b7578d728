// The user's commands, from the status menu and the hotkey. Commands about the connection gather
// the facts and leave the decision to the engine, except a pre-check that finds the Mac already
// connected and the disconnect itself, which the bridge performs directly.

#include "Halcyra/MenuBarController.h"
#include "HalcyraCore/L10n.h"
#include "HalcyraCore/WeakCallback.h"
#include "Platform/Alert.h"
#include "Platform/Application.h"
#include "Platform/InterfaceFactory.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

namespace halcyra {

namespace {

constexpr double keywordFieldWidth = 288;
constexpr double keywordFieldHeight = 24;

} // namespace

void MenuBarController::handleManualConnect(const std::string& source) {
    if (!takesInput()) {
        return;
    }
    logger_.info("Manual connect requested from " + source);
    const std::optional<VirtualDisplayInfo> display = checkDisplayAndSetGate();
    const Snapshots snapshots = sidecarBridge_->currentSnapshots();
    // Already connected: tell the engine so and confirm it, without starting a connect.
    if (display) {
        dispatch(AutoConnectEvent::virtualDisplayConnected{display->summary(), now()},
                 "manualPrecheck");
        flashStatusText(L10n::t("flash.connected"));
    } else if (snapshots.connected) {
        dispatch(AutoConnectEvent::virtualDisplayConnected{snapshots.connected->name, now()},
                 "manualPrecheckSidecar");
        flashStatusText(L10n::t("flash.connected"));
    } else {
        dispatch(AutoConnectEvent::manualConnectRequested{snapshots.available,
                                                          screenLockMonitor_->isScreenLocked()},
                 "manualConnect(" + source + ")");
    }
}

void MenuBarController::connectNowClicked() {
    handleManualConnect("menu");
}

void MenuBarController::disconnectNowClicked() {
    if (!takesInput()) {
        return;
    }
    logger_.info("Manual disconnect requested from menu");
    sidecarBridge_->disconnectVisionPro(
        customDeviceKeyword(),
        weakly(weak_from_this(), &MenuBarController::handleDisconnectCompletion));
}

void MenuBarController::handleDisconnectCompletion(bool success,
                                                   const std::optional<std::string>& message) {
    if (!takesInput()) {
        return;
    }
    if (!success) {
        // The engine's state stays as it was.
        flashStatusText(message.value_or(L10n::t("flash.disconnect_failed")));
        return;
    }
    const bool stillAvailable = sidecarBridge_->currentSnapshots().available.has_value();
    dispatch(AutoConnectEvent::virtualDisplayDisconnected{now(), stillAvailable},
             "manualDisconnect");
    flashStatusText(L10n::t("flash.disconnected"));
}

void MenuBarController::toggleAutoConnect() {
    if (!takesInput()) {
        return;
    }
    const bool enabled = !autoConnectEnabled();
    platform_.userDefaults.setBool(enabled, "autoConnectEnabled");
    const std::optional<VirtualDisplayInfo> display = checkDisplayAndSetGate();
    const Snapshots snapshots = sidecarBridge_->currentSnapshots();
    const ConnectionSummary summary = connectionSummary(display, snapshots);
    dispatch(AutoConnectEvent::autoConnectToggled{enabled, summary.isConnected,
                                                  summary.displaySummary, snapshots.available,
                                                  screenLockMonitor_->isScreenLocked()},
             "toggleAutoConnect");
}

void MenuBarController::togglePreventSleep() {
    if (!takesInput()) {
        return;
    }
    const bool wasEnabled = preventDisplaySleepEnabled();
    platform_.userDefaults.setBool(!wasEnabled, "preventDisplaySleep");
    // Outside a connection the engine's next setPreventDisplaySleep honours the new choice.
    if (stateMachine_.state().is<AutoConnectState::connected>()) {
        if (wasEnabled) {
            powerAssertionManager_.release();
        } else {
            powerAssertionManager_.acquire();
        }
    }
}

void MenuBarController::toggleLaunchAtLogin() {
    if (!takesInput()) {
        return;
    }
    // Failures are the manager's to log; the next opening reads the file system again.
    launchAgentManager_.setEnabled(!launchAgentManager_.isEnabled());
}

void MenuBarController::editCustomKeyword() {
    if (!takesInput()) {
        return;
    }
    platform_.application.activateIgnoringOtherApps(true);
    std::unique_ptr<platform::Alert> alert = platform_.interfaceFactory.makeAlert();
    alert->setMessageText(L10n::t("keyword.title"));
    alert->setInformativeText(L10n::t("keyword.message"));
    alert->addButtonWithTitle(L10n::t("common.save"));
    alert->addButtonWithTitle(L10n::t("common.cancel"));
    alert->setAccessoryTextField(customDeviceKeyword(), L10n::t("keyword.placeholder"),
                                 keywordFieldWidth, keywordFieldHeight);
    const platform::Alert::ModalResponse response = alert->runModal();
    // The main loop ran while the dialog was open; a shutdown may have come meanwhile.
    if (response != platform::Alert::firstButtonReturn || !takesInput()) {
        return;
    }
    const std::string keyword = normalizedKeyword(alert->accessoryTextFieldValue());
    setCustomDeviceKeyword(keyword);
    sidecarBridge_->setCustomKeyword(keyword);
    displayMonitor_->customKeyword = keyword;
    // A new baseline, taken silently: the event below is the only report of a display the new
    // keyword matches.
    displayMonitor_->start();
    if (const std::optional<VirtualDisplayInfo> display = checkDisplayAndSetGate()) {
        dispatch(AutoConnectEvent::virtualDisplayConnected{display->summary(), now()},
                 "customKeywordDisplayMatched");
    }
    sidecarBridge_->triggerRelayRefresh("customKeywordChanged");
}

void MenuBarController::exportDiagnostics() {
    if (!takesInput()) {
        return;
    }
    const std::optional<VirtualDisplayInfo> display = checkDisplay();
    // The dump goes into the log file; the user is then shown that file.
    sidecarBridge_->dumpDiagnostics(
        stateMachine_.state().description(), display ? display->summary() : "none",
        [workspace = &platform_.workspace](const std::filesystem::path& logFileURL) {
            workspace->activateFileViewerSelectingURLs({logFileURL});
        });
}

void MenuBarController::quitApp() {
    shutdown();
    // The application's termination calls shutdown() once more, which then does nothing.
    platform_.application.terminate();
}

} // namespace halcyra
