#pragma once

#include <string>

namespace halcyra::platform {

// A modal alert, made by InterfaceFactory: a message, an explanatory text, buttons in the order
// they were added (the first is the default button) and, optionally, a single-line editable
// text field below the texts. runModal() shows it and returns only once the user has pressed a
// button; the main loop keeps running meanwhile (timers fire, queued tasks run). Its result
// says which button: firstButtonReturn for the first added, and so on. After it returns,
// accessoryTextFieldValue() is what the field held then. Main thread only.
class Alert {
public:
    using ModalResponse = long;

    static constexpr ModalResponse firstButtonReturn = 1000;
    static constexpr ModalResponse secondButtonReturn = 1001;
    static constexpr ModalResponse thirdButtonReturn = 1002;

    virtual ~Alert() = default;

    virtual void setMessageText(const std::string& messageText) = 0;
    virtual void setInformativeText(const std::string& informativeText) = 0;
    virtual void addButtonWithTitle(const std::string& title) = 0;
    // A field of the given size in points, holding `stringValue`, showing `placeholderString`
    // while empty. Replaces an earlier field.
    virtual void setAccessoryTextField(const std::string& stringValue,
                                       const std::string& placeholderString, double width,
                                       double height) = 0;
    virtual ModalResponse runModal() = 0;
    // The empty text when the alert has no field.
    virtual std::string accessoryTextFieldValue() const = 0;
};

} // namespace halcyra::platform
