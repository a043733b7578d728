#pragma once

#include "Dispatch/Clock.h"
#include "HalcyraCore/AppLogger.h"
#include "Platform/LoginSession.h"
#include "Platform/NotificationCenter.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halcyra {

// Reports screen lock and unlock, system and display sleep, wake and fast user switching.
// Main thread only. Made by create() only, so it lives in a std::shared_ptr: the notification
// handlers hold it weakly.
class ScreenLockMonitor final : public std::enable_shared_from_this<ScreenLockMonitor> {
    // Only create() can name it, so the monitor always lives in a shared_ptr.
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Stores everything, registers nothing; a negative or NaN interval counts as 0. The wake
    // debounce reads the clock's wall view.
    static std::shared_ptr<ScreenLockMonitor>
    create(std::function<bool()> sessionLockProvider,
           platform::NotificationCenter& distributedCenter,
           platform::NotificationCenter& workspaceCenter, double wakeDebounceInterval,
           std::shared_ptr<const dispatch::Clock> clock, AppLogger& logger);
    ScreenLockMonitor(Passkey, std::function<bool()> sessionLockProvider,
                      platform::NotificationCenter& distributedCenter,
                      platform::NotificationCenter& workspaceCenter, double wakeDebounceInterval,
                      std::shared_ptr<const dispatch::Clock> clock, AppLogger& logger);
    ~ScreenLockMonitor();
    ScreenLockMonitor(const ScreenLockMonitor&) = delete;
    ScreenLockMonitor& operator=(const ScreenLockMonitor&) = delete;

    bool isScreenLocked() const { return isScreenLocked_; }
    bool isSystemPaused() const { return isSystemPaused_; }

    std::function<void(bool locked)> onLockStateChanged;
    std::function<void()> onSystemWake;
    std::function<void(const std::string& reason)> onSystemPause;

    // Undoes an earlier start, reads the lock state (without calling back) and observes.
    void start();
    // Repeatable; keeps the flags and callbacks.
    void stop();

    // Whether the current login session counts as locked.
    static bool queryCurrentSessionLocked(const platform::LoginSession& session);
    // The lock provider the agent uses: queryCurrentSessionLocked over `session`.
    static std::function<bool()> sessionLockProvider(const platform::LoginSession& session);

private:
    void handleScreenLocked();
    void handleScreenUnlocked();
    void handlePause(const char* logLine, const char* reason, bool forgetWake);
    void handleWake(const char* logLine);
    void handleSessionBecameActive();
    void dispatchWakeCoalesced();

    platform::NotificationCenter::ObserverToken observe(platform::NotificationCenter& center,
                                                        const char* name,
                                                        void (*handler)(ScreenLockMonitor&));

    bool isScreenLocked_ = false;
    bool isSystemPaused_ = false;
    std::function<bool()> sessionLockProvider_;
    platform::NotificationCenter& distributedCenter_;
    platform::NotificationCenter& workspaceCenter_;
    double wakeDebounceInterval_;
    std::shared_ptr<const dispatch::Clock> clock_;
    AppLogger& logger_;
    std::optional<std::chrono::system_clock::time_point> lastWakeDispatchedAt_;
    std::vector<platform::NotificationCenter::ObserverToken> distributedObservers_;
    std::vector<platform::NotificationCenter::ObserverToken> workspaceObservers_;
};

} // namespace halcyra
