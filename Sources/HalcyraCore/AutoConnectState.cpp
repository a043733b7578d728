/*
 * Turns an engine state into its printed form. description() passes the held case to the matching
 * describe() overload, and the stream operator reuses the result. Cases without a payload print
 * just their name, so their parameter stays unnamed.
 */
#include "HalcyraCore/AutoConnectState.h"

#include "HalcyraCore/DebugForm.h"

namespace halcyra {

namespace {

std::string describe(const AutoConnectState::connecting& s) {
    return "connecting(deviceName: " + DebugForm::optionalText(s.deviceName) +
           ", attempt: " + DebugForm::integer(s.attempt) +
           ", manual: " + DebugForm::boolean(s.manual) + ")";
}
std::string describe(const AutoConnectState::connected& s) {
    return "connected(displaySummary: " + DebugForm::text(s.displaySummary) + ")";
}
// Prints the moment the cool-down ends, not the seconds left, so the text stays the same however
// late it is printed.
std::string describe(const AutoConnectState::cooldownAfterFailure& s) {
    return "cooldownAfterFailure(until: " + DebugForm::time(s.until) + ")";
}
std::string describe(const AutoConnectState::disabled&) {
    return "disabled";
}
std::string describe(const AutoConnectState::armed&) {
    return "armed";
}
std::string describe(const AutoConnectState::suppressedAfterManualDisconnect&) {
    return "suppressedAfterManualDisconnect";
}

} // namespace

std::string AutoConnectState::description() const {
    return std::visit([](const auto& s) { return describe(s); }, value());
}

std::ostream& operator<<(std::ostream& out, const AutoConnectState& state) {
    return out << state.description();
}

} // namespace halcyra
