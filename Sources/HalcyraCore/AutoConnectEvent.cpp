/*
 * Turns an event into its debug text, naming the case and then its payload fields. description()
 * visits the variant and hands the held case to the describe() overload for that exact type, which
 * formats each field through DebugForm. The overloads read only their argument and keep no state,
 * so equal events print alike. The stream operator goes through description() as well, so both
 * routes give the same text.
 */
#include "HalcyraCore/AutoConnectEvent.h"

#include "HalcyraCore/DebugForm.h"

namespace halcyra {

namespace {

using E = AutoConnectEvent;
using D = DebugForm;

// There is no time to print here: boot, autoConnectToggled and manualConnectRequested carry none,
// while the other cases print their now.
std::string describe(const E::boot& e) {
    return "boot(isConnected: " + D::boolean(e.isConnected) +
           ", displaySummary: " + D::optionalText(e.displaySummary) +
           ", autoConnectEnabled: " + D::boolean(e.autoConnectEnabled) +
           ", availableVisionPro: " + D::optionalSnapshot(e.availableVisionPro) +
           ", isScreenLocked: " + D::boolean(e.isScreenLocked) + ")";
}
std::string describe(const E::autoConnectToggled& e) {
    return "autoConnectToggled(enabled: " + D::boolean(e.enabled) +
           ", isConnected: " + D::boolean(e.isConnected) +
           ", displaySummary: " + D::optionalText(e.displaySummary) +
           ", availableVisionPro: " + D::optionalSnapshot(e.availableVisionPro) +
           ", isScreenLocked: " + D::boolean(e.isScreenLocked) + ")";
}
std::string describe(const E::sidecarSnapshotUpdated& e) {
    return "sidecarSnapshotUpdated(availableVisionPro: " +
           D::optionalSnapshot(e.availableVisionPro) +
           ", connectedVisionPro: " + D::optionalSnapshot(e.connectedVisionPro) +
           ", isScreenLocked: " + D::boolean(e.isScreenLocked) + ", now: " + D::time(e.now) +
           ", isVirtualDisplayActive: " + D::boolean(e.isVirtualDisplayActive) + ")";
}
std::string describe(const E::virtualDisplayConnected& e) {
    return "virtualDisplayConnected(summary: " + D::text(e.summary) + ", now: " + D::time(e.now) +
           ")";
}
std::string describe(const E::virtualDisplayDisconnected& e) {
    return "virtualDisplayDisconnected(now: " + D::time(e.now) +
           ", visionProStillAvailable: " + D::boolean(e.visionProStillAvailable) + ")";
}
std::string describe(const E::manualConnectRequested& e) {
    return "manualConnectRequested(availableVisionPro: " +
           D::optionalSnapshot(e.availableVisionPro) +
           ", isScreenLocked: " + D::boolean(e.isScreenLocked) + ")";
}
// attemptID goes through the optional form because an absent identifier and a present 0 are
// different values.
std::string describe(const E::connectAttemptFinished& e) {
    return "connectAttemptFinished(success: " + D::boolean(e.success) +
           ", errorMessage: " + D::optionalText(e.errorMessage) + ", now: " + D::time(e.now) +
           ", attemptID: " + D::optionalInteger(e.attemptID) +
           ", alreadyConnected: " + D::boolean(e.alreadyConnected) + ")";
}
std::string describe(const E::retryTimerFired& e) {
    return "retryTimerFired(availableVisionPro: " + D::optionalSnapshot(e.availableVisionPro) +
           ", isScreenLocked: " + D::boolean(e.isScreenLocked) + ", now: " + D::time(e.now) + ")";
}
std::string describe(const E::absenceTimerFired& e) {
    return "absenceTimerFired(visionProAvailable: " + D::boolean(e.visionProAvailable) +
           ", now: " + D::time(e.now) + ")";
}
// Unlike the other cases with an available device, this one has no isScreenLocked field, as the
// event itself says the screen was unlocked.
std::string describe(const E::screenUnlocked& e) {
    return "screenUnlocked(availableVisionPro: " + D::optionalSnapshot(e.availableVisionPro) +
           ", now: " + D::time(e.now) + ")";
}

} // namespace

// The overloads must stand above this lambda. They live in an unnamed namespace, which
// argument-dependent lookup on the case types does not search, so only those already declared at
// this point are found.
std::string AutoConnectEvent::description() const {
    return std::visit([](const auto& e) { return describe(e); }, value());
}

std::ostream& operator<<(std::ostream& out, const AutoConnectEvent& event) {
    return out << event.description();
}

} // namespace halcyra
