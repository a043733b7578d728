#pragma once

#include "Platform/StatusItem.h"

#include <memory>

namespace halcyra::platform {

class MacStatusBarButton;

// A status item over an NSStatusItem, which it retains and, when it goes, takes off the system
// status bar (removeStatusItem:) and releases. The menu given must be a MacMenu (the only kind
// this platform makes); its NSMenu opens on a click. Main thread only.
class MacStatusItem final : public StatusItem {
public:
    // `nsStatusItem` is an NSStatusItem*.
    explicit MacStatusItem(void* nsStatusItem);
    ~MacStatusItem() override;
    MacStatusItem(const MacStatusItem&) = delete;
    MacStatusItem& operator=(const MacStatusItem&) = delete;

    StatusBarButton* button() override;
    // A menu of another kind is not shown: the item is left without one.
    void setMenu(std::shared_ptr<Menu> menu) override;
    std::shared_ptr<Menu> menu() const override { return menu_; }

private:
    void* const item_;
    std::unique_ptr<MacStatusBarButton> button_; // null when AppKit gave the item none
    std::shared_ptr<Menu> menu_;
};

} // namespace halcyra::platform
