#pragma once

#include "HalcyraCore/SidecarDeviceSnapshot.h"
#include "HalcyraCore/VariantCase.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

namespace halcyra {

// The cases of AutoConnectEvent, declared ahead of it so that it can derive from their variant.
struct AutoConnectEventCases {
    using Time = std::chrono::system_clock::time_point;

    // First event after start.
    struct boot {
        // A connection (virtual display or connected device) already exists.
        bool isConnected = false;
        std::optional<std::string> displaySummary = {};
        bool autoConnectEnabled = false;
        // A Vision Pro that can be connected now.
        std::optional<SidecarDeviceSnapshot> availableVisionPro = {};
        bool isScreenLocked = false;
        friend bool operator==(const boot&, const boot&) = default;
    };
    // The user switched automatic connecting; enabled is the new value.
    struct autoConnectToggled {
        bool enabled = false;
        bool isConnected = false;
        std::optional<std::string> displaySummary = {};
        std::optional<SidecarDeviceSnapshot> availableVisionPro = {};
        bool isScreenLocked = false;
        friend bool operator==(const autoConnectToggled&, const autoConnectToggled&) = default;
    };
    // The device list changed.
    struct sidecarSnapshotUpdated {
        std::optional<SidecarDeviceSnapshot> availableVisionPro = {};
        // A connected Vision Pro; its name becomes the display summary.
        std::optional<SidecarDeviceSnapshot> connectedVisionPro = {};
        bool isScreenLocked = false;
        Time now = {};
        // The virtual display is on the screen list now.
        bool isVirtualDisplayActive = false;
        friend bool operator==(const sidecarSnapshotUpdated&,
                               const sidecarSnapshotUpdated&) = default;
    };
    // The virtual display is present (or a manual check found a connected device).
    struct virtualDisplayConnected {
        std::string summary = {};
        Time now = {};
        friend bool operator==(const virtualDisplayConnected&,
                               const virtualDisplayConnected&) = default;
    };
    // The connection ended.
    struct virtualDisplayDisconnected {
        Time now = {};
        bool visionProStillAvailable = false;
        friend bool operator==(const virtualDisplayDisconnected&,
                               const virtualDisplayDisconnected&) = default;
    };
    // The user asked to connect (menu or hotkey).
    struct manualConnectRequested {
        std::optional<SidecarDeviceSnapshot> availableVisionPro = {};
        bool isScreenLocked = false;
        friend bool operator==(const manualConnectRequested&,
                               const manualConnectRequested&) = default;
    };
    // A native connect ended.
    struct connectAttemptFinished {
        bool success = false;
        // The bridge's message, shown after a failed manual connect.
        std::optional<std::string> errorMessage = {};
        Time now = {};
        // The identifier the attempt was started under.
        std::optional<std::uint64_t> attemptID = {};
        // After success: the virtual display or a connected device is already visible.
        bool alreadyConnected = false;
        friend bool operator==(const connectAttemptFinished&,
                               const connectAttemptFinished&) = default;
    };
    // The retry, display-check or cool-down timer ran out.
    struct retryTimerFired {
        std::optional<SidecarDeviceSnapshot> availableVisionPro = {};
        bool isScreenLocked = false;
        Time now = {};
        friend bool operator==(const retryTimerFired&, const retryTimerFired&) = default;
    };
    // The absence timer ran out.
    struct absenceTimerFired {
        bool visionProAvailable = false;
        Time now = {};
        friend bool operator==(const absenceTimerFired&, const absenceTimerFired&) = default;
    };
    struct screenUnlocked {
        std::optional<SidecarDeviceSnapshot> availableVisionPro = {};
        Time now = {};
        friend bool operator==(const screenUnlocked&, const screenUnlocked&) = default;
    };

    using Value =
        std::variant<boot, autoConnectToggled, sidecarSnapshotUpdated, virtualDisplayConnected,
                     virtualDisplayDisconnected, manualConnectRequested, connectAttemptFinished,
                     retryTimerFired, absenceTimerFired, screenUnlocked>;
};

// One input of the auto-connect engine: everything the controller knows at that moment, packed
// by the controller. "Vision Pro" always means the snapshot the device rules selected.
// It is the std::variant of its cases, so std::visit, std::get and std::holds_alternative
// work on it directly.
class AutoConnectEvent : public AutoConnectEventCases, public AutoConnectEventCases::Value {
public:
    template <VariantCase<Value> Case> AutoConnectEvent(Case c) : Value(std::move(c)) {}

    const Value& value() const { return *this; }
    template <VariantCase<Value> Case> bool is() const {
        return std::holds_alternative<Case>(value());
    }
    // The case's payload, or nullptr when the event is another case.
    template <VariantCase<Value> Case> const Case* get() const {
        return std::get_if<Case>(&value());
    }

    friend bool operator==(const AutoConnectEvent& a, const AutoConnectEvent& b) {
        return a.value() == b.value();
    }

    // Debug form for logs and test messages, e.g. absenceTimerFired(visionProAvailable: false,
    // now: 2025-01-31 09:05:07 +0000).
    std::string description() const;
};

std::ostream& operator<<(std::ostream& out, const AutoConnectEvent& event);

} // namespace halcyra
