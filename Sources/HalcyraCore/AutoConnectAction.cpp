/*
 * Turns an action into its debug text. description() visits the variant, and overload resolution
 * picks the describe() written for the case it holds, so a case without an overload stops the
 * build instead of printing under a wrong name. The stream operator prints that same text.
 */
#include "HalcyraCore/AutoConnectAction.h"

#include "HalcyraCore/DebugForm.h"

namespace halcyra {

namespace {

using A = AutoConnectAction;
using D = DebugForm;

// Fields print in declaration order. A field added to the struct must be added here by hand, since
// leaving it out still compiles.
std::string describe(const A::connectNative& a) {
    return "connectNative(deviceID: " + D::optionalText(a.deviceID) +
           ", deviceName: " + D::optionalText(a.deviceName) + ", manual: " + D::boolean(a.manual) +
           ", waitWindowSeconds: " + D::seconds(a.waitWindowSeconds) + ")";
}
std::string describe(const A::scheduleRetry& a) {
    return "scheduleRetry(after: " + D::seconds(a.after) + ")";
}
std::string describe(const A::scheduleAbsenceCheck& a) {
    return "scheduleAbsenceCheck(after: " + D::seconds(a.after) + ")";
}
std::string describe(const A::setPreventDisplaySleep& a) {
    return "setPreventDisplaySleep(" + D::boolean(a.value) + ")";
}
std::string describe(const A::flashStatusText& a) {
    return "flashStatusText(" + D::text(a.text) + ")";
}
std::string describe(const A::cancelPendingConnect&) {
    return "cancelPendingConnect";
}
std::string describe(const A::cancelRetry&) {
    return "cancelRetry";
}
std::string describe(const A::cancelAbsenceCheck&) {
    return "cancelAbsenceCheck";
}

} // namespace

std::string AutoConnectAction::description() const {
    return std::visit([](const auto& a) { return describe(a); }, value());
}

std::ostream& operator<<(std::ostream& out, const AutoConnectAction& action) {
    return out << action.description();
}

} // namespace halcyra
