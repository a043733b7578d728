// The status item: created once, its symbol and tooltip following the engine's state, and a text
// flashed beside the symbol for 3.5 seconds.

#include "Dispatch/MainQueue.h"
#include "Halcyra/MenuBarController.h"
#include "HalcyraCore/L10n.h"
#include "HalcyraCore/WeakCallback.h"
#include "Platform/Image.h"
#include "Platform/InterfaceFactory.h"
#include "Platform/StatusBar.h"
#include "Platform/StatusBarButton.h"
#include "Platform/StatusItem.h"
#include "Platform/SymbolImages.h"

#include <type_traits>
#include <variant>

namespace halcyra {

namespace {

// Stands in for the symbol when the system cannot provide it.
constexpr const char* fallbackTitle = "VP";

struct Appearance {
    const char* symbolName;
    std::string toolTip;
};

Appearance appearanceFor(const AutoConnectState& state) {
    using S = AutoConnectState;
    return std::visit(
        [](const auto& payload) -> Appearance {
            using Case = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Case, S::connecting>) {
                return {"arrow.triangle.2.circlepath",
                        L10n::f(payload.manual ? "tooltip.connecting_manual"
                                               : "tooltip.connecting_auto",
                                {payload.deviceName.value_or(L10n::t("device.searching"))})};
            } else if constexpr (std::is_same_v<Case, S::connected>) {
                return {"visionpro.fill", L10n::f("tooltip.connected", {payload.displaySummary})};
            } else if constexpr (std::is_same_v<Case, S::cooldownAfterFailure>) {
                return {"visionpro", L10n::t("tooltip.cooldown")};
            } else if constexpr (std::is_same_v<Case, S::disabled>) {
                return {"pause.circle", L10n::t("tooltip.disabled")};
            } else if constexpr (std::is_same_v<Case, S::armed>) {
                return {"visionpro", L10n::t("tooltip.armed")};
            } else if constexpr (std::is_same_v<Case, S::suppressedAfterManualDisconnect>) {
                return {"visionpro.slash", L10n::t("tooltip.suppressed")};
            } else {
                static_assert(!sizeof(Case), "every state has its appearance");
            }
        },
        state.value());
}

// The title without a flashed text.
std::string idleTitle(const platform::StatusBarButton& button) {
    return button.image() ? "" : fallbackTitle;
}

} // namespace

void MenuBarController::setupStatusItem() {
    statusItem_ = platform_.statusBar.statusItemWithLength(platform::StatusBar::variableLength);
    if (platform::StatusBarButton* button = statusItem_->button()) {
        button->setImagePosition(platform::StatusBarButton::ImagePosition::imageLeading);
    }
    std::shared_ptr<platform::Menu> menu = platform_.interfaceFactory.makeMenu();
    // Every entry gets exactly the enabled flag the menu's rebuild gives it.
    menu->setAutoenablesItems(false);
    menu->setDelegate(weak_from_this());
    statusItem_->setMenu(std::move(menu));
    // Image, title and tooltip come with the first updateStatusIcon().
}

void MenuBarController::updateStatusIcon() {
    platform::StatusBarButton* button = statusItem_ ? statusItem_->button() : nullptr;
    if (!button) {
        return;
    }
    const Appearance appearance = appearanceFor(stateMachine_.state());
    std::shared_ptr<platform::Image> image =
        platform_.symbolImages.imageWithSystemSymbolName(appearance.symbolName, appearance.toolTip);
    if (image) {
        image->setTemplate(true);
    }
    button->setImage(image);
    // While a flashed text shows, its clearing task restores the title.
    if (!statusTitleClearWorkItem_) {
        button->setTitle(idleTitle(*button));
    }
    button->setToolTip(appearance.toolTip);
}

void MenuBarController::flashStatusText(const std::string& text) {
    if (statusTitleClearWorkItem_) {
        // Cancelled on the main thread, where it would run: it never runs now.
        statusTitleClearWorkItem_->cancel();
    }
    if (platform::StatusBarButton* button = statusItem_ ? statusItem_->button() : nullptr) {
        button->setTitle((button->image() ? " " : "VP ") + text);
    }
    // Scheduled even without a button, so the field means "a flash is showing" either way.
    statusTitleClearWorkItem_ = std::make_shared<dispatch::WorkItem>(
        weakly(weak_from_this(), &MenuBarController::clearFlashedStatusText));
    platform_.mainQueue.asyncAfter(flashSeconds, statusTitleClearWorkItem_);
}

void MenuBarController::clearFlashedStatusText() {
    statusTitleClearWorkItem_.reset();
    if (platform::StatusBarButton* button = statusItem_ ? statusItem_->button() : nullptr) {
        button->setTitle(idleTitle(*button));
    }
}

} // namespace halcyra
