// The status menu, rebuilt from fresh facts each time it is about to open.

#include "Halcyra/MenuBarController.h"
#include "HalcyraCore/L10n.h"
#include "HalcyraCore/WeakCallback.h"
#include "Platform/MenuItem.h"

#include <type_traits>
#include <variant>

namespace halcyra {

namespace {

// Turns the state machine's current state into the one localized line at the top of the menu. The
// visitor is compiled once per state type, so each state picks its branch at compile time and the
// fields it reads must exist in that state alone.
std::string statusLine(const AutoConnectState& state) {
    using S = AutoConnectState;
    return std::visit(
        [](const auto& payload) -> std::string {
            using Case = std::decay_t<decltype(payload)>;
            // The only state that fills in two values. An attempt 2 that has no device name yet
            // passes 2 and the waiting-for-device text.
            if constexpr (std::is_same_v<Case, S::connecting>) {
                return L10n::f(payload.manual ? "menu.status.connecting_manual"
                                              : "menu.status.connecting_auto",
                               {payload.attempt, payload.deviceName.value_or(
                                                     L10n::t("menu.status.waiting_device"))});
            } else if constexpr (std::is_same_v<Case, S::connected>) {
                return L10n::f("menu.status.connected", {payload.displaySummary});
            } else if constexpr (std::is_same_v<Case, S::cooldownAfterFailure>) {
                return L10n::t("menu.status.cooldown");
            } else if constexpr (std::is_same_v<Case, S::disabled>) {
                return L10n::t("menu.status.disabled");
            } else if constexpr (std::is_same_v<Case, S::armed>) {
                return L10n::t("menu.status.armed");
            } else if constexpr (std::is_same_v<Case, S::suppressedAfterManualDisconnect>) {
                return L10n::t("menu.status.suppressed");
            } else {
                // The size of a type is never zero, so the condition is false, and it depends on
                // Case, so it is checked only when a state reaches this branch. Adding a state
                // without a line therefore stops the build.
                static_assert(!sizeof(Case), "every state has its status line");
            }
        },
        state.value());
}

platform::MenuItem::State checkMark(bool on) {
    return on ? platform::MenuItem::State::on : platform::MenuItem::State::off;
}

} // namespace

platform::MenuItem::Action MenuBarController::command(void (MenuBarController::*method)()) {
    return weakly(weak_from_this(), method);
}

void MenuBarController::menuNeedsUpdate(platform::Menu& menu) {
    using Self = MenuBarController;
    menu.removeAllItems();
    const auto information = [&menu](const std::string& title) {
        menu.addItemWithTitle(title, nullptr, "")->setEnabled(false);
    };

    information(statusLine(stateMachine_.state()));

    // One read of the pair serves the headset line and the enabling of Disconnect now.
    const Snapshots snapshots = sidecarBridge_->currentSnapshots();
    if (snapshots.connected) {
        information(L10n::f("menu.sensor.connected", {snapshots.connected->name}));
    } else if (snapshots.available) {
        information(L10n::f("menu.sensor.ready", {snapshots.available->name}));
    } else {
        information(L10n::t("menu.sensor.none"));
    }
    menu.addSeparatorItem();

    menu.addItemWithTitle(L10n::t("menu.connect_now"), command(&Self::connectNowClicked), "");
    const bool connected = checkDisplay().has_value() || snapshots.connected.has_value();
    menu.addItemWithTitle(L10n::t("menu.disconnect_now"), command(&Self::disconnectNowClicked), "")
        ->setEnabled(connected);
    menu.addSeparatorItem();

    menu.addItemWithTitle(L10n::t("menu.auto_connect"), command(&Self::toggleAutoConnect), "")
        ->setState(checkMark(autoConnectEnabled()));
    menu.addItemWithTitle(L10n::t("menu.prevent_sleep"), command(&Self::togglePreventSleep), "")
        ->setState(checkMark(preventDisplaySleepEnabled()));
    menu.addItemWithTitle(L10n::t("menu.launch_at_login"), command(&Self::toggleLaunchAtLogin), "")
        ->setState(checkMark(launchAgentManager_.isEnabled()));
    const std::string keyword = customDeviceKeyword();
    menu.addItemWithTitle(keyword.empty() ? L10n::t("menu.custom_keyword")
                                          : L10n::f("menu.custom_keyword_value", {keyword}),
                          command(&Self::editCustomKeyword), "");
    menu.addSeparatorItem();

    menu.addItemWithTitle(L10n::t("menu.export_diagnostics"), command(&Self::exportDiagnostics),
                          "");
    menu.addItemWithTitle(L10n::t("menu.quit"), command(&Self::quitApp), "q");
}

} // namespace halcyra
