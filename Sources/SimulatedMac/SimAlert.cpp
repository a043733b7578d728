/*
 * Gathers the alert's settings in a record, has SimAlerts show it and obtain an answer, then
 * passes the result to finish, which completes the entry that run appended.
 */
#include "SimulatedMac/SimAlert.h"

namespace halcyra::sim {

void SimAlert::setAccessoryTextField(const std::string& stringValue,
                                     const std::string& placeholderString, double width,
                                     double height) {
    record_.hasTextField = true;
    record_.fieldInitialText = stringValue;
    record_.fieldPlaceholder = placeholderString;
    record_.fieldWidth = width;
    record_.fieldHeight = height;
    fieldValue_ = stringValue;
}

platform::Alert::ModalResponse SimAlert::runModal() {
    return runModal(SimAlerts::runMainLoopUntil);
}

platform::Alert::ModalResponse SimAlert::runModal(const SimAlerts::ModalLoop& modalLoop) {
    auto& alerts = alerts_;
    const SimAlertAnswer answer = alerts.run(record_, modalLoop);
    // Without typed text the field keeps its value: set up with "Desk" and answered by cancel(),
    // it still reads "Desk".
    if (answer.fieldText && record_.hasTextField) {
        fieldValue_ = *answer.fieldText;
    }
    alerts.finish(answer.response, fieldValue_);
    return answer.response;
}

} // namespace halcyra::sim
