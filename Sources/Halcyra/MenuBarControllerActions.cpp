// Carrying out the engine's actions: native connects, the two one-shot timers, the display-sleep
// assertion, flashed texts and cancels. Every asynchronous result returns as a new event.

#include "Halcyra/MenuBarController.h"
#include "HalcyraCore/DebugForm.h"
#include "HalcyraCore/WeakCallback.h"

#include <cstdio>
#include <type_traits>
#include <variant>

namespace halcyra {

namespace {

std::string attemptText(const std::optional<std::uint64_t>& attemptID) {
    return attemptID ? std::to_string(*attemptID) : "none";
}

} // namespace

void MenuBarController::execute(const AutoConnectAction& action) {
    using A = AutoConnectAction;
    std::visit(
        [this](const auto& payload) {
            using Case = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Case, A::connectNative>) {
                connectNative(payload);
            } else if constexpr (std::is_same_v<Case, A::scheduleRetry>) {
                scheduleTimer(retryTimer_, "Scheduling retry/check timer in ", payload.after,
                              &MenuBarController::retryTimerFired);
            } else if constexpr (std::is_same_v<Case, A::scheduleAbsenceCheck>) {
                scheduleTimer(absenceTimer_, "Scheduling absence re-arm timer in ", payload.after,
                              &MenuBarController::absenceTimerFired);
            } else if constexpr (std::is_same_v<Case, A::setPreventDisplaySleep>) {
                // The user's preference can veto keeping the displays awake, never the release.
                if (payload.value && preventDisplaySleepEnabled()) {
                    powerAssertionManager_.acquire();
                } else {
                    powerAssertionManager_.release();
                }
            } else if constexpr (std::is_same_v<Case, A::flashStatusText>) {
                flashStatusText(payload.text);
            } else if constexpr (std::is_same_v<Case, A::cancelPendingConnect>) {
                sidecarBridge_->cancelPendingConnect();
            } else if constexpr (std::is_same_v<Case, A::cancelRetry>) {
                cancelTimer(retryTimer_);
            } else if constexpr (std::is_same_v<Case, A::cancelAbsenceCheck>) {
                cancelTimer(absenceTimer_);
            } else {
                static_assert(!sizeof(Case), "every action is carried out");
            }
        },
        action.value());
}

void MenuBarController::connectNative(const AutoConnectAction::connectNative& action) {
    // The identifier travels with the completion, whatever the engine's attempt is by then; the
    // engine drops results of attempts it has moved past.
    const std::optional<std::uint64_t> attemptID = stateMachine_.activeAttemptID();
    logger_.info("Executing native connect: target=" + action.deviceName.value_or("auto") +
                 ", id=" + action.deviceID.value_or("any") +
                 ", manual=" + (action.manual ? "true" : "false") +
                 ", waitWindow=" + DebugForm::seconds(action.waitWindowSeconds) +
                 "s, attemptID=" + attemptText(attemptID));
    sidecarBridge_->connectVisionPro(
        action.deviceID, customDeviceKeyword(), action.waitWindowSeconds,
        weakly(weak_from_this(), [attemptID](MenuBarController& self, bool success,
                                             const std::optional<std::string>& message) {
            self.handleConnectCompletion(success, message, attemptID);
        }));
}

void MenuBarController::handleConnectCompletion(bool success,
                                                const std::optional<std::string>& message,
                                                std::optional<std::uint64_t> attemptID) {
    if (!takesInput()) {
        return;
    }
    bool alreadyConnected = false;
    if (success) {
        // The display gate is left alone here: the display callback owns it.
        alreadyConnected =
            checkDisplay().has_value() || sidecarBridge_->currentSnapshots().connected.has_value();
    }
    dispatch(AutoConnectEvent::connectAttemptFinished{success, message, now(), attemptID,
                                                      alreadyConnected},
             std::string("connectAttemptFinished(success=") + (success ? "true" : "false") +
                 ", attemptID=" + attemptText(attemptID) + ")");
}

void MenuBarController::scheduleTimer(Timer& field, const char* logText, double delay,
                                      void (MenuBarController::*handler)()) {
    // One timer of each kind: a new request replaces the pending one, which then never fires.
    cancelTimer(field);
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.1f", delay);
    logger_.info(logText + std::string(seconds) + "s");
    field = dispatch::MainThreadTimer::scheduledTimer(delay, weakly(weak_from_this(), handler));
}

void MenuBarController::cancelTimer(Timer& field) {
    if (field) {
        field->invalidate();
    }
    field.reset();
}

void MenuBarController::retryTimerFired() {
    if (!takesInput()) {
        return;
    }
    // Whatever the engine scheduled it for (a retry, the display check, the cool-down's end),
    // it decides from its own state what the firing means.
    dispatch(AutoConnectEvent::retryTimerFired{sidecarBridge_->currentSnapshots().available,
                                               screenLockMonitor_->isScreenLocked(), now()},
             "retryTimerFired");
}

void MenuBarController::absenceTimerFired() {
    if (!takesInput()) {
        return;
    }
    // The refresh reports later as a snapshot event; this event carries the pair as the bridge
    // knew it before.
    sidecarBridge_->triggerRelayRefresh("absenceTimer");
    const bool available = sidecarBridge_->currentSnapshots().available.has_value();
    dispatch(AutoConnectEvent::absenceTimerFired{available, now()}, "absenceTimerFired");
}

} // namespace halcyra
