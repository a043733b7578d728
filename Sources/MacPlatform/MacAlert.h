#pragma once

#include "Platform/Alert.h"

#include <string>

namespace halcyra::platform {

// The alert port over an NSAlert of its own; the text field is an NSTextField set as the alert's
// accessory view, of the given size. runModal() returns what NSAlert's runModal does (button
// responses from NSAlertFirstButtonReturn on; another value when AppKit ends the session
// itself). Texts that are not UTF-8 are shown empty. Main thread only.
class MacAlert final : public Alert {
public:
    MacAlert();
    ~MacAlert() override;
    MacAlert(const MacAlert&) = delete;
    MacAlert& operator=(const MacAlert&) = delete;

    void setMessageText(const std::string& messageText) override;
    void setInformativeText(const std::string& informativeText) override;
    void addButtonWithTitle(const std::string& title) override;
    void setAccessoryTextField(const std::string& stringValue, const std::string& placeholderString,
                               double width, double height) override;
    ModalResponse runModal() override;
    std::string accessoryTextFieldValue() const override;

private:
    void* const alert_;     // NSAlert*, retained
    void* field_ = nullptr; // NSTextField*, retained; null until a field is set
};

} // namespace halcyra::platform
