#pragma once

#include "HalcyraCore/VariantCase.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

namespace halcyra {

// The auto-connect engine's state.
class AutoConnectState {
public:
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

    template <VariantCase<Value> Case> AutoConnectState(Case c) : value_(std::move(c)) {}

    const Value& value() const { return value_; }
    template <VariantCase<Value> Case> bool is() const {
        return std::holds_alternative<Case>(value_);
    }
    // The case's payload, or nullptr when the state is another case.
    template <VariantCase<Value> Case> const Case* get() const {
        return std::get_if<Case>(&value_);
    }

    friend bool operator==(const AutoConnectState&, const AutoConnectState&) = default;

    // The printed form used by the transition log and the diagnostic dump, e.g.
    // connecting(deviceName: Optional("Apple Vision Pro"), attempt: 2, manual: false).
    std::string description() const;

private:
    Value value_;
};

std::ostream& operator<<(std::ostream& out, const AutoConnectState& state);

} // namespace halcyra
