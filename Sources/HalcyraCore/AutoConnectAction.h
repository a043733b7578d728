#pragma once

#include "HalcyraCore/VariantCase.h"

#include <optional>
#include <ostream>
#include <string>
#include <variant>

namespace halcyra {

// The cases of AutoConnectAction, declared ahead of it so that it can derive from their variant.
struct AutoConnectActionCases {
    // Start one native connect. Its end comes back as connectAttemptFinished carrying the
    // attempt identifier that was active when this ran.
    struct connectNative {
        // Preferred device; any Vision Pro when absent.
        std::optional<std::string> deviceID = {};
        // For the log line only.
        std::optional<std::string> deviceName = {};
        bool manual = false;
        double waitWindowSeconds = 0.0;
        friend bool operator==(const connectNative&, const connectNative&) = default;
    };
    // (Re)start the one retry timer.
    struct scheduleRetry {
        double after = 0.0;
        friend bool operator==(const scheduleRetry&, const scheduleRetry&) = default;
    };
    // (Re)start the one absence timer.
    struct scheduleAbsenceCheck {
        double after = 0.0;
        friend bool operator==(const scheduleAbsenceCheck&, const scheduleAbsenceCheck&) = default;
    };
    // True keeps the displays awake (subject to the user's preference).
    struct setPreventDisplaySleep {
        bool value = false;
        friend bool operator==(const setPreventDisplaySleep&,
                               const setPreventDisplaySleep&) = default;
    };
    // Show this already localized text briefly in the status item.
    struct flashStatusText {
        std::string text = {};
        friend bool operator==(const flashStatusText&, const flashStatusText&) = default;
    };
    // Abandon the native connect in progress, if any.
    struct cancelPendingConnect {
        friend bool operator==(const cancelPendingConnect&, const cancelPendingConnect&) = default;
    };
    struct cancelRetry {
        friend bool operator==(const cancelRetry&, const cancelRetry&) = default;
    };
    struct cancelAbsenceCheck {
        friend bool operator==(const cancelAbsenceCheck&, const cancelAbsenceCheck&) = default;
    };

    using Value =
        std::variant<connectNative, scheduleRetry, scheduleAbsenceCheck, setPreventDisplaySleep,
                     flashStatusText, cancelPendingConnect, cancelRetry, cancelAbsenceCheck>;
};

// One request of the auto-connect engine to the controller.
// It is the std::variant of its cases, so std::visit, std::get and std::holds_alternative
// work on it directly.
class AutoConnectAction : public AutoConnectActionCases, public AutoConnectActionCases::Value {
public:
    template <VariantCase<Value> Case> AutoConnectAction(Case c) : Value(std::move(c)) {}

    const Value& value() const { return *this; }
    template <VariantCase<Value> Case> bool is() const {
        return std::holds_alternative<Case>(value());
    }
    // The case's payload, or nullptr when the action is another case.
    template <VariantCase<Value> Case> const Case* get() const {
        return std::get_if<Case>(&value());
    }

    friend bool operator==(const AutoConnectAction& a, const AutoConnectAction& b) {
        return a.value() == b.value();
    }

    // Debug form for logs and test messages, e.g. scheduleRetry(after: 1.5),
    // setPreventDisplaySleep(true), cancelRetry.
    std::string description() const;
};

std::ostream& operator<<(std::ostream& out, const AutoConnectAction& action);

} // namespace halcyra
