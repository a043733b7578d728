/*
 * Supplies the timing values the agent runs with and prints a configuration as debug text.
 */
#include "HalcyraCore/AutoConnectConfig.h"

#include "HalcyraCore/DebugForm.h"

namespace halcyra {

AutoConnectConfig AutoConnectConfig::agentConfiguration() {
    // Designated initializers must follow the declaration order of the fields, and a field left
    // out would silently stay zero or empty. Two delays cover three attempts: 1.5 seconds after
    // the first failure, 3 seconds after the second.
    return AutoConnectConfig{
        .absenceResetInterval = 15.0,
        .maxAutoAttempts = 3,
        .autoRetryDelays = {1.5, 3.0},
        .autoFailureCooldown = 30.0,
        .manualWaitWindow = 15.0,
        .postSuccessVerificationDelay = 6.0,
    };
}

std::string AutoConnectConfig::description() const {
    std::string delays;
    // The separator depends on the text gathered so far, so the first delay gets none and an empty
    // list prints as [].
    for (const double delay : autoRetryDelays) {
        delays += (delays.empty() ? "" : ", ") + DebugForm::seconds(delay);
    }
    return "AutoConnectConfig(absenceResetInterval: " + DebugForm::seconds(absenceResetInterval) +
           ", maxAutoAttempts: " + DebugForm::integer(maxAutoAttempts) + ", autoRetryDelays: [" +
           delays + "], autoFailureCooldown: " + DebugForm::seconds(autoFailureCooldown) +
           ", manualWaitWindow: " + DebugForm::seconds(manualWaitWindow) +
           ", postSuccessVerificationDelay: " + DebugForm::seconds(postSuccessVerificationDelay) +
           ")";
}

std::ostream& operator<<(std::ostream& out, const AutoConnectConfig& config) {
    return out << config.description();
}

} // namespace halcyra
