#pragma once

#include "Platform/MenuItem.h"

namespace halcyra::platform {

// A menu entry over an NSMenuItem, retained for as long as this lives. The action is a small
// target object of ours, set as the item's target and kept by the item as its represented object
// (AppKit holds targets weakly), so it lasts exactly as long as the item; it runs the action
// without letting an exception out into AppKit. Key equivalents take the command modifier.
// Separators keep no title, action, key or state, whatever is set. Main thread only.
class MacMenuItem final : public MenuItem {
public:
    // `nsMenuItem` is an NSMenuItem*, not nil.
    explicit MacMenuItem(void* nsMenuItem);
    ~MacMenuItem() override;
    MacMenuItem(const MacMenuItem&) = delete;
    MacMenuItem& operator=(const MacMenuItem&) = delete;

    bool isSeparatorItem() const override;
    void setTitle(const std::string& title) override;
    std::string title() const override;
    void setAction(Action action) override;
    bool hasAction() const override;
    void setKeyEquivalent(const std::string& keyEquivalent) override;
    std::string keyEquivalent() const override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    void setState(State state) override;
    State state() const override;

private:
    void* const item_;
};

} // namespace halcyra::platform
