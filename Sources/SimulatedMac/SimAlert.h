#pragma once

#include "Platform/Alert.h"
#include "SimulatedMac/SimAlerts.h"

namespace halcyra::sim {

// An alert on the simulated Mac: runModal() shows it to the simulated user (SimAlerts), who
// answers with the next queued answer. Alerts without a text field ignore typed text.
class SimAlert final : public platform::Alert {
public:
    explicit SimAlert(SimAlerts& alerts) : alerts_(alerts) {}

    void setMessageText(const std::string& messageText) override {
        record_.messageText = messageText;
    }
    void setInformativeText(const std::string& informativeText) override {
        record_.informativeText = informativeText;
    }
    void addButtonWithTitle(const std::string& title) override { record_.buttons.push_back(title); }
    void setAccessoryTextField(const std::string& stringValue, const std::string& placeholderString,
                               double width, double height) override;
    ModalResponse runModal() override;
    // The same, waiting in `modalLoop` (the OS stand-in's NSAlert runs NSRunLoop there).
    ModalResponse runModal(const SimAlerts::ModalLoop& modalLoop);
    std::string accessoryTextFieldValue() const override { return fieldValue_; }

private:
    SimAlerts& alerts_;
    SimAlerts::Record record_;
    std::string fieldValue_;
};

} // namespace halcyra::sim
