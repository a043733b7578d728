#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace halcyra {

// Timing and attempt limits of the auto-connect engine, fixed when the engine is built.
// Fields are zero until given: the record has no meaningful defaults of its own.
struct AutoConnectConfig {
    // Seconds the Vision Pro must stay out of sight after a disconnect before automatic
    // connecting is armed again; also the delay of a fresh absence check.
    double absenceResetInterval = 0.0;
    // Automatic attempts in one series before the engine cools down.
    std::int64_t maxAutoAttempts = 0;
    // Pause before the next automatic attempt after attempt n failed: element n - 1, the last
    // element serving every later attempt; 1.5 seconds when empty.
    std::vector<double> autoRetryDelays = {};
    // Length of a cool-down, and the cap on how far ahead a cool-down end may lie.
    double autoFailureCooldown = 0.0;
    // Wait window handed with every manual connect.
    double manualWaitWindow = 0.0;
    // How long to wait for the virtual display after a connect succeeded without one.
    double postSuccessVerificationDelay = 0.0;

    friend bool operator==(const AutoConnectConfig&, const AutoConnectConfig&) = default;

    // The values the agent builds its one engine with.
    static AutoConnectConfig agentConfiguration();

    std::string description() const;
};

std::ostream& operator<<(std::ostream& out, const AutoConnectConfig& config);

} // namespace halcyra
