#pragma once

#include "Dispatch/MainThreadTimer.h"
#include "Dispatch/SequenceChecker.h"
#include "Dispatch/WorkItem.h"
#include "Halcyra/GlobalHotkeyManager.h"
#include "Halcyra/LaunchAgentManager.h"
#include "Halcyra/PowerAssertionManager.h"
#include "Halcyra/SidecarNativeBridge.h"
#include "HalcyraCore/AppLogger.h"
#include "HalcyraCore/AutoConnectStateMachine.h"
#include "HalcyraCore/DisplayMonitor.h"
#include "HalcyraCore/ScreenLockMonitor.h"
#include "HalcyraCore/VirtualDisplayInfo.h"
#include "Platform/Menu.h"
#include "Platform/Platform.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace halcyra {

namespace platform {
class StatusItem;
}

// The running agent's one central object. It owns every long-lived component (the engine, the
// bridge, the display and lock monitors, the display-sleep assertion, launch at login, the
// hotkey), the status item and two one-shot timers, and it is the status menu's delegate.
//
// Every input (a device or display change, a lock, sleep or wake, a timer, a menu command, the
// hotkey, the end of a connect) ends the same way: the facts are read afresh from the
// components that own them (nothing is cached here), packed into one engine event and handed
// to dispatch(), which runs the engine, logs the transition if the state changed, carries out
// the returned actions in order, then sets the bridge's polling gate and redraws the status
// item. Results of actions (a connect that ended, a timer that ran out) come back later as new
// events, never inside dispatch().
//
// Threads. Main thread only: every component delivers its callbacks there, the timers and the
// 3.5-second flash task run on the main run loop, and the bridge's completions come back on
// the main queue. Nothing here waits for the framework.
//
// Lifetime. Create it with create(); it must be owned by a std::shared_ptr, since every
// callback, timer, completion and menu action holds it weakly and does nothing once it is gone.
// start() once, shutdown() any number of times (only the first does anything). After
// shutdown() the controller takes no more input: a report, completion, timer or hotkey press
// that was already queued finds it shut down and does nothing, so no framework work starts and
// the display-sleep assertion is not taken again. The ports of the platform and the logger
// must outlive the controller and whatever its components have queued.
class MenuBarController final : public platform::MenuDelegate,
                                public std::enable_shared_from_this<MenuBarController> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // The launch line's version when the bundle has none.
    static constexpr const char* fallbackVersion = "2.1.0";
    static constexpr double flashSeconds = 3.5;
    static constexpr std::size_t keywordCharacterLimit = 64;

    // Builds every component (the bridge loads the framework); starts nothing.
    static std::shared_ptr<MenuBarController> create(const platform::Platform& platform,
                                                     AppLogger& logger);
    MenuBarController(Passkey, const platform::Platform& platform, AppLogger& logger);
    ~MenuBarController() override;
    MenuBarController(const MenuBarController&) = delete;
    MenuBarController& operator=(const MenuBarController&) = delete;

    // Logs the launch, installs launch at login on a first run, shows the status item, wires
    // the callbacks, starts the monitors and the hotkey, and sends the engine `boot`.
    void start();
    // Idempotent teardown: timers and the flash task, a pending connect, monitoring, the
    // hotkey, the display-sleep assertion. Leaves the status item and the callbacks in place.
    void shutdown();

    // Rebuilds the status menu as it is about to open.
    void menuNeedsUpdate(platform::Menu& menu) override;

    // The stored preferences, read afresh at every use. An absent Boolean reads as true.
    bool autoConnectEnabled() const;
    bool preventDisplaySleepEnabled() const;
    // The stored keyword, or the empty text.
    std::string customDeviceKeyword() const;
    // Stores `keyword` trimmed of white space and cut to its first 64 characters.
    void setCustomDeviceKeyword(const std::string& keyword);

    // The text the keyword dialog's field becomes when saved: trimmed of white space and line
    // breaks, then cut to its first 64 user-perceived characters.
    static std::string normalizedKeyword(const std::string& text);

    // Tests: waits until the bridge has run what was queued on its queue before the call (the
    // start of monitoring, a refresh); what it reported then waits on the main queue.
    void waitForBridgeQueueForTesting() const;
    // Tests: the same for every queue of the bridge (see SidecarNativeBridge).
    void waitForAllBridgeQueuesForTesting() const;

private:
    using Time = std::chrono::system_clock::time_point;
    using Snapshot = SidecarNativeBridge::Snapshot;
    using Snapshots = SidecarNativeBridge::Snapshots;
    using Timer = std::shared_ptr<dispatch::MainThreadTimer>;

    // Facts gathered afresh for an event.
    struct ConnectionSummary {
        bool isConnected = false;
        std::optional<std::string> displaySummary;
    };

    // Core.
    void dispatch(const AutoConnectEvent& event, const std::string& reason);
    void refreshBridgePollingFlag();
    std::optional<VirtualDisplayInfo> checkDisplay() const;
    std::optional<VirtualDisplayInfo> checkDisplayAndSetGate();
    static ConnectionSummary connectionSummary(const std::optional<VirtualDisplayInfo>& display,
                                               const Snapshots& snapshots);
    Time now() const;
    // False once shut down: late arrivals then do nothing.
    bool takesInput() const { return !hasShutDown_; }
    std::string launchVersion() const;

    // Actions and timers.
    void execute(const AutoConnectAction& action);
    void connectNative(const AutoConnectAction::connectNative& action);
    void handleConnectCompletion(bool success, const std::optional<std::string>& message,
                                 std::optional<std::uint64_t> attemptID);
    void scheduleTimer(Timer& field, const char* logText, double delay,
                       void (MenuBarController::*handler)());
    static void cancelTimer(Timer& field);
    void retryTimerFired();
    void absenceTimerFired();

    // Status item.
    void setupStatusItem();
    void updateStatusIcon();
    void flashStatusText(const std::string& text);
    void clearFlashedStatusText();

    // Commands, the menu's actions and the hotkey's.
    void handleManualConnect(const std::string& source);
    void connectNowClicked();
    void disconnectNowClicked();
    void handleDisconnectCompletion(bool success, const std::optional<std::string>& message);
    void toggleAutoConnect();
    void togglePreventSleep();
    void toggleLaunchAtLogin();
    void editCustomKeyword();
    void exportDiagnostics();
    void quitApp();
    // A menu action that reaches this controller weakly.
    platform::MenuItem::Action command(void (MenuBarController::*method)());

    // Callbacks of the components.
    void wireCallbacks();
    void displayChanged(const std::optional<VirtualDisplayInfo>& info);
    void snapshotsUpdated(const Snapshot& available, const Snapshot& connected);
    void lockStateChanged(bool locked);
    void systemPaused(const std::string& reason);
    void systemWoke();
    void hotkeyPressed();

    const platform::Platform platform_;
    AppLogger& logger_;
    const dispatch::SequenceChecker mainSequence_ = dispatch::SequenceChecker::mainThread();

    // In the order they are built: the engine, the lock monitor, the assertion and launch
    // agent managers, the fields filled later, then the bridge (which loads the framework and
    // logs the outcome) and the display detector with the stored keyword.
    AutoConnectStateMachine stateMachine_;
    std::shared_ptr<ScreenLockMonitor> screenLockMonitor_;
    PowerAssertionManager powerAssertionManager_;
    LaunchAgentManager launchAgentManager_;
    std::shared_ptr<GlobalHotkeyManager> hotkeyManager_;
    std::shared_ptr<platform::StatusItem> statusItem_;
    // Set exactly while a flashed title is showing.
    std::shared_ptr<dispatch::WorkItem> statusTitleClearWorkItem_;
    Timer retryTimer_;
    Timer absenceTimer_;
    bool hasShutDown_ = false;
    std::shared_ptr<SidecarNativeBridge> sidecarBridge_;
    std::shared_ptr<DisplayMonitor> displayMonitor_;
};

} // namespace halcyra
