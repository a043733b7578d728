#include "HalcyraCore/ScreenLockMonitor.h"

#include "HalcyraCore/WeakCallback.h"
#include "Platform/SystemNotificationNames.h"

#include <cmath>

namespace halcyra {
namespace {

// The system's Boolean reading of an entry: nothing for kinds that have none.
std::optional<bool> boolValue(const platform::DictionaryValue& value) {
    if (const auto* boolean = std::get_if<platform::BooleanValue>(&value)) {
        return boolean->value;
    }
    if (const auto* number = std::get_if<platform::NumberValue>(&value)) {
        // Works for whichever numeric type the variant holds: 0 gives false, while 1 and -1 both
        // give true.
        return std::visit([](auto n) { return n != 0; }, number->value);
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<ScreenLockMonitor> ScreenLockMonitor::create(
    std::function<bool()> sessionLockProvider, platform::NotificationCenter& distributedCenter,
    platform::NotificationCenter& workspaceCenter, double wakeDebounceInterval,
    std::shared_ptr<const dispatch::Clock> clock, AppLogger& logger) {
    // make_shared needs a public constructor; the Passkey argument keeps others from using it.
    // observe() depends on the shared ownership set up here.
    return std::make_shared<ScreenLockMonitor>(Passkey{}, std::move(sessionLockProvider),
                                               distributedCenter, workspaceCenter,
                                               wakeDebounceInterval, std::move(clock), logger);
}

// NaN needs its own test because NaN < 0 is false. An interval of 0 turns the debounce off, since
// no elapsed time is both >= 0 and < 0. A null clock is replaced by the system clock.
ScreenLockMonitor::ScreenLockMonitor(Passkey, std::function<bool()> sessionLockProvider,
                                     platform::NotificationCenter& distributedCenter,
                                     platform::NotificationCenter& workspaceCenter,
                                     double wakeDebounceInterval,
                                     std::shared_ptr<const dispatch::Clock> clock,
                                     AppLogger& logger)
    : sessionLockProvider_(std::move(sessionLockProvider)), distributedCenter_(distributedCenter),
      workspaceCenter_(workspaceCenter),
      wakeDebounceInterval_(std::isnan(wakeDebounceInterval) || wakeDebounceInterval < 0
                                ? 0.0
                                : wakeDebounceInterval),
      clock_(clock ? std::move(clock) : dispatch::Clock::system()), logger_(logger) {}

ScreenLockMonitor::~ScreenLockMonitor() {
    // Unregistering goes through the stored references, so both centers must outlive the monitor.
    stop();
}

void ScreenLockMonitor::start() {
    // Without this, a second start() would register each handler twice and leave pauses reported
    // twice.
    stop();
    // The baseline for later changes; an empty provider counts as unlocked. If this reads locked,
    // a following lock notification is ignored and the first unlock is reported.
    isScreenLocked_ = sessionLockProvider_ && sessionLockProvider_();
    isSystemPaused_ = false;
    lastWakeDispatchedAt_.reset();
    if (isScreenLocked_) {
        logger_.info("ScreenLockMonitor initialized in locked state");
    }

    // Tokens are kept in one list per center, because stop() must hand each token back to the
    // center that issued it.
    distributedObservers_.push_back(observe(distributedCenter_,
                                            platform::screenIsLockedNotification,
                                            [](ScreenLockMonitor& m) { m.handleScreenLocked(); }));
    distributedObservers_.push_back(
        observe(distributedCenter_, platform::screenIsUnlockedNotification,
                [](ScreenLockMonitor& m) { m.handleScreenUnlocked(); }));

    workspaceObservers_.push_back(observe(
        workspaceCenter_, platform::workspaceScreensDidSleepNotification, [](ScreenLockMonitor& m) {
            m.handlePause("Mac displays slept", "screensDidSleep", true);
        }));
    workspaceObservers_.push_back(observe(
        workspaceCenter_, platform::workspaceWillSleepNotification,
        [](ScreenLockMonitor& m) { m.handlePause("Mac system will sleep", "willSleep", true); }));
    workspaceObservers_.push_back(
        observe(workspaceCenter_, platform::workspaceSessionDidResignActiveNotification,
                [](ScreenLockMonitor& m) {
                    // Passes false, so the last wake time survives: the matching return,
                    // handleSessionBecameActive(), does not consult it.
                    m.handlePause("User session resigned active (fast user switch)",
                                  "sessionDidResignActive", false);
                }));
    workspaceObservers_.push_back(
        observe(workspaceCenter_, platform::workspaceScreensDidWakeNotification,
                [](ScreenLockMonitor& m) { m.handleWake("Mac displays woke"); }));
    workspaceObservers_.push_back(
        observe(workspaceCenter_, platform::workspaceDidWakeNotification,
                [](ScreenLockMonitor& m) { m.handleWake("Mac system woke"); }));
    workspaceObservers_.push_back(
        observe(workspaceCenter_, platform::workspaceSessionDidBecomeActiveNotification,
                [](ScreenLockMonitor& m) { m.handleSessionBecameActive(); }));
}

void ScreenLockMonitor::stop() {
    lastWakeDispatchedAt_.reset();
    for (const auto token : distributedObservers_) {
        distributedCenter_.removeObserver(token);
    }
    for (const auto token : workspaceObservers_) {
        workspaceCenter_.removeObserver(token);
    }
    // Emptied so that a repeated stop(), or the one in the destructor, does not remove a token
    // twice.
    distributedObservers_.clear();
    workspaceObservers_.clear();
}

bool ScreenLockMonitor::queryCurrentSessionLocked(const platform::LoginSession& session) {
    const auto dictionary = session.copyCurrentDictionary();
    if (!dictionary) {
        return false;
    }
    // Only a lock entry that reads as true decides here. A missing, false or unreadable one leaves
    // the answer to the console entry below.
    if (const auto locked = dictionary->find(platform::LoginSession::screenIsLockedKey);
        locked != dictionary->end() && boolValue(locked->second).value_or(false)) {
        return true;
    }
    // A session that is not on the console (switched away from) counts as locked.
    if (const auto onConsole = dictionary->find(platform::LoginSession::onConsoleKey);
        onConsole != dictionary->end()) {
        const auto value = boolValue(onConsole->second);
        // Only an explicit false means locked; an entry with no Boolean reading counts as on the
        // console.
        return value.has_value() && !*value;
    }
    return false;
}

std::function<bool()>
ScreenLockMonitor::sessionLockProvider(const platform::LoginSession& session) {
    // Captures the session by reference, so it must outlive the returned function and any monitor
    // that stores it.
    return [&session] { return queryCurrentSessionLocked(session); };
}

platform::NotificationCenter::ObserverToken
ScreenLockMonitor::observe(platform::NotificationCenter& center, const char* name,
                           void (*handler)(ScreenLockMonitor&)) {
    return center.addObserver(
        name, platform::NotificationCenter::Delivery::mainQueue,
        weakly(weak_from_this(),
               [handler](ScreenLockMonitor& self, const std::string&) { handler(self); }));
}

void ScreenLockMonitor::handleScreenLocked() {
    if (isScreenLocked_) {
        return;
    }
    isScreenLocked_ = true;
    logger_.info("Screen locked");
    // A copy, so a callback may replace itself.
    if (auto callback = onLockStateChanged) {
        callback(true);
    }
}

void ScreenLockMonitor::handleScreenUnlocked() {
    const bool wasLocked = isScreenLocked_;
    isScreenLocked_ = false;
    // Cleared before the early return, so an unlock ends a pause even when no lock had been
    // recorded.
    isSystemPaused_ = false;
    if (!wasLocked) {
        return;
    }
    logger_.info("Screen unlocked");
    if (auto callback = onLockStateChanged) {
        callback(false);
    }
}

void ScreenLockMonitor::handlePause(const char* logLine, const char* reason, bool forgetWake) {
    isSystemPaused_ = true;
    if (forgetWake) {
        // The first wake after a sleep must always get through.
        lastWakeDispatchedAt_.reset();
    }
    logger_.info(logLine);
    if (auto callback = onSystemPause) {
        callback(reason);
    }
}

void ScreenLockMonitor::handleWake(const char* logLine) {
    isSystemPaused_ = false;
    logger_.info(logLine);
    dispatchWakeCoalesced();
}

void ScreenLockMonitor::handleSessionBecameActive() {
    isSystemPaused_ = false;
    logger_.info("User session became active");
    // Neither checks nor records the wake time: a switch back right after a wake still calls out,
    // and a later wake is measured from the previous dispatched one.
    if (auto callback = onSystemWake) {
        callback();
    }
}

void ScreenLockMonitor::dispatchWakeCoalesced() {
    const auto now = clock_->wallNow();
    if (lastWakeDispatchedAt_) {
        const double elapsed = std::chrono::duration<double>(now - *lastWakeDispatchedAt_).count();
        // A clock that went back dispatches rather than swallowing wakes for a long time.
        if (elapsed >= 0 && elapsed < wakeDebounceInterval_) {
            // Leaves the recorded time alone, so the window runs from the last dispatched wake.
            // With an interval of 2, wakes at 0, 1.5 and 2.5 seconds are dispatched at 0 and 2.5.
            return;
        }
    }
    // Set before the callback, so a wake arriving while it runs is already measured against this
    // one.
    lastWakeDispatchedAt_ = now;
    if (auto callback = onSystemWake) {
        callback();
    }
}

} // namespace halcyra
