// The controller's core: construction, the stored preferences, gathering facts and dispatch.

#include "Halcyra/MenuBarController.h"

#include "Dispatch/Clock.h"
#include "HalcyraCore/UnicodeText.h"
#include "Platform/MainBundle.h"
#include "Platform/Posix/ExecutableFile.h"
#include "Platform/UserDefaults.h"

namespace halcyra {

namespace {

// The first two keys are spelled out again as literals in toggleAutoConnect() and
// togglePreventSleep(). Change both places together, or a toggle would write a key that the
// getters here don't read.
constexpr const char* autoConnectKey = "autoConnectEnabled";
constexpr const char* preventSleepKey = "preventDisplaySleep";
constexpr const char* keywordKey = "customDeviceKeyword";

// A missing key turns the feature on; a stored false stays false.
bool storedFlag(const platform::UserDefaults& defaults, const std::string& key) {
    return !defaults.hasObjectForKey(key) || defaults.boolForKey(key);
}

} // namespace

// Callbacks need weak_from_this(), which yields nothing until a shared_ptr owns the object. That
// is why the constructor wires none and start() does it later.
std::shared_ptr<MenuBarController> MenuBarController::create(const platform::Platform& platform,
                                                             AppLogger& logger) {
    return std::make_shared<MenuBarController>(Passkey{}, platform, logger);
}

MenuBarController::MenuBarController(Passkey, const platform::Platform& platform, AppLogger& logger)
    : platform_(platform), logger_(logger), stateMachine_(AutoConnectConfig::agentConfiguration()),
      screenLockMonitor_(ScreenLockMonitor::create(
          ScreenLockMonitor::sessionLockProvider(platform.loginSession), platform.distributedCenter,
          platform.workspaceCenter, 1.0, platform.clock, logger)),
      powerAssertionManager_(platform.powerAssertions, logger),
      launchAgentManager_(platform.userDefaults, platform.processLauncher, platform.environment,
                          platform.propertyLists, platform.mainBundle.executablePath(),
                          platform::isExecutableFile, logger),
      // Here the keyword is absent when nothing is stored; everywhere else it is the empty text.
      sidecarBridge_(SidecarNativeBridge::create(
          platform, platform.userDefaults.stringForKey(keywordKey), logger)),
      displayMonitor_(DisplayMonitor::create(platform.screens, platform.defaultCenter,
                                             platform.userDefaults.stringForKey(keywordKey),
                                             logger)) {}

MenuBarController::~MenuBarController() {
    // Without a shutdown (a test, an early exit) the timers would otherwise linger in the run
    // loop until due; their blocks already find no controller.
    cancelTimer(retryTimer_);
    cancelTimer(absenceTimer_);
    if (statusTitleClearWorkItem_) {
        statusTitleClearWorkItem_->cancel();
    }
}

bool MenuBarController::autoConnectEnabled() const {
    return storedFlag(platform_.userDefaults, autoConnectKey);
}

bool MenuBarController::preventDisplaySleepEnabled() const {
    return storedFlag(platform_.userDefaults, preventSleepKey);
}

std::string MenuBarController::customDeviceKeyword() const {
    return platform_.userDefaults.stringForKey(keywordKey).value_or(std::string());
}

// Only the stored value changes here. The running bridge and display monitor keep their old
// keyword until the caller hands them the new one, as editCustomKeyword() does.
void MenuBarController::setCustomDeviceKeyword(const std::string& keyword) {
    // The key is never removed: an empty keyword is stored as the empty text.
    platform_.userDefaults.setString(normalizedKeyword(keyword), keywordKey);
}

// Trimming comes first so that leading blanks don't use up the limit: three spaces and 70 letters
// give the first 64 letters, where cutting first would leave 61.
std::string MenuBarController::normalizedKeyword(const std::string& text) {
    return prefixOfGraphemeClusters(trimmingWhiteSpace(text), keywordCharacterLimit);
}

void MenuBarController::waitForBridgeQueueForTesting() const {
    sidecarBridge_->waitForBridgeQueueForTesting();
}

void MenuBarController::waitForAllBridgeQueuesForTesting() const {
    sidecarBridge_->waitForAllQueuesForTesting();
}

MenuBarController::Time MenuBarController::now() const {
    return platform_.clock->wallNow();
}

// Reads the screens with the keyword stored at this moment and leaves the bridge's gate untouched,
// so a connect completion or a diagnostics export can ask without side effects.
std::optional<VirtualDisplayInfo> MenuBarController::checkDisplay() const {
    return DisplayMonitor::currentVirtualDisplay(platform_.screens, customDeviceKeyword());
}

std::optional<VirtualDisplayInfo> MenuBarController::checkDisplayAndSetGate() {
    std::optional<VirtualDisplayInfo> display = checkDisplay();
    sidecarBridge_->setVirtualDisplayActive(display.has_value());
    return display;
}

MenuBarController::ConnectionSummary
MenuBarController::connectionSummary(const std::optional<VirtualDisplayInfo>& display,
                                     const Snapshots& snapshots) {
    // A display outranks the bridge's view. With no display but a connected snapshot named "A",
    // the result is {true, "A"}; with neither it is {false, nullopt}.
    if (display) {
        return {true, display->summary()};
    }
    if (snapshots.connected) {
        return {true, snapshots.connected->name};
    }
    return {false, std::nullopt};
}

void MenuBarController::dispatch(const AutoConnectEvent& event, const std::string& reason) {
    // The engine, and every effect of its decisions, belongs to the main thread.
    mainSequence_.assertCurrent();
    const AutoConnectState old = stateMachine_.state();
    const std::vector<AutoConnectAction> actions = stateMachine_.handle(event);
    const AutoConnectState& current = stateMachine_.state();
    if (!(old == current)) {
        logger_.info("State transition [" + reason + "]: " + old.description() + " -> " +
                     current.description());
    }
    for (const AutoConnectAction& action : actions) {
        execute(action);
    }
    refreshBridgePollingFlag();
    updateStatusIcon();
}

void MenuBarController::refreshBridgePollingFlag() {
    // Poll only while a connect may be wanted: never locked or asleep, not while connected.
    const bool locked = screenLockMonitor_->isScreenLocked();
    const bool paused = screenLockMonitor_->isSystemPaused();
    const bool connected = stateMachine_.state().is<AutoConnectState::connected>();
    sidecarBridge_->setPollingAllowed(!locked && !paused && !connected);
}

} // namespace halcyra
