#pragma once

#include "Platform/Menu.h"

namespace halcyra::platform {

// A menu over an NSMenu of its own, with automatic enabling on, as AppKit makes it. Its NSMenu's
// delegate is an object of ours that passes menuNeedsUpdate: on to the port's delegate (held
// weakly) with this menu; neither it nor an entry's action lets an exception out into AppKit.
// Entries are MacMenuItems over the NSMenu's items, made afresh on each lookup. Main thread only.
class MacMenu final : public Menu {
public:
    MacMenu();
    ~MacMenu() override;
    MacMenu(const MacMenu&) = delete;
    MacMenu& operator=(const MacMenu&) = delete;

    void setDelegate(std::weak_ptr<MenuDelegate> delegate) override;
    void setAutoenablesItems(bool autoenablesItems) override;
    bool autoenablesItems() const override;

    std::shared_ptr<MenuItem> addItemWithTitle(const std::string& title, MenuItem::Action action,
                                               const std::string& keyEquivalent) override;
    void addSeparatorItem() override;
    void removeAllItems() override;

    std::size_t numberOfItems() const override;
    std::shared_ptr<MenuItem> itemAtIndex(std::size_t index) const override;
    void performActionForItemAtIndex(std::size_t index) override;

    // The NSMenu*, for the status item that shows it.
    void* nsMenu() const { return menu_; }

private:
    void* const menu_;     // NSMenu*, retained
    void* const delegate_; // our delegate object, retained: AppKit holds a menu's delegate weakly
};

} // namespace halcyra::platform
