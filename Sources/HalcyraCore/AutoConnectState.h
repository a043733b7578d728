#pragma once

#include "HalcyraCore/VariantCase.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

namespace halcyra {

// The cases of AutoConnectState, declared ahead of it so that it can derive from their variant.
struct AutoConnectStateCases {
    // A connect attempt is running, or an automatic retry of the series is pending.
    struct connecting {
        // The Vision Pro the series started with; absent when a manual connect found none.
        std::optional<std::string> deviceName = {};
        // Number of the attempt in the series, from 1; always 1 for a manual connect.
        std::int64_t attempt = 1;
        bool manual = false;
        friend bool operator==(const connecting&, const connecting&) = default;
    };
    struct connected {
        // The virtual display's one-line description, the device's name, or
        // "Mac Virtual Display".
        std::string displaySummary = {};
        friend bool operator==(const connected&, const connected&) = default;
    };
    // An automatic series failed; no automatic attempt starts before until.
    struct cooldownAfterFailure {
        std::chrono::system_clock::time_point until = {};
        friend bool operator==(const cooldownAfterFailure&, const cooldownAfterFailure&) = default;
    };
    struct disabled {
        friend bool operator==(const disabled&, const disabled&) = default;
    };
    struct armed {
        friend bool operator==(const armed&, const armed&) = default;
    };
    // The connection ended; automatic connecting waits until the Vision Pro was out of sight
    // long enough.
    struct suppressedAfterManualDisconnect {
        friend bool operator==(const suppressedAfterManualDisconnect&,
                               const suppressedAfterManualDisconnect&) = default;
    };

    using Value = std::variant<connecting, connected, cooldownAfterFailure, disabled, armed,
                               suppressedAfterManualDisconnect>;
};

// The auto-connect engine's state.
// It is the std::variant of its cases, so std::visit, std::get and std::holds_alternative
// work on it directly.
class AutoConnectState : public AutoConnectStateCases, public AutoConnectStateCases::Value {
public:
    template <VariantCase<Value> Case> AutoConnectState(Case c) : Value(std::move(c)) {}

    const Value& value() const { return *this; }
    template <VariantCase<Value> Case> bool is() const {
        return std::holds_alternative<Case>(value());
    }
    // The case's payload, or nullptr when the state is another case.
    template <VariantCase<Value> Case> const Case* get() const {
        return std::get_if<Case>(&value());
    }

    friend bool operator==(const AutoConnectState& a, const AutoConnectState& b) {
        return a.value() == b.value();
    }

    // The printed form used by the transition log and the diagnostic dump, e.g.
    // connecting(deviceName: Optional("Apple Vision Pro"), attempt: 2, manual: false).
    std::string description() const;
};

std::ostream& operator<<(std::ostream& out, const AutoConnectState& state);

} // namespace halcyra
