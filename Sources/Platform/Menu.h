#pragma once

#include "Platform/MenuItem.h"

#include <cstddef>
#include <memory>
#include <string>

namespace halcyra::platform {

class Menu;

// Asked to bring a menu up to date each time it is about to open, on the main thread, before
// the user sees it.
class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;

    virtual void menuNeedsUpdate(Menu& menu) = 0;
};

// A menu: an ordered list of entries (see MenuItem.h), made by InterfaceFactory. The delegate
// is held weakly, as the platform does. With automatic enabling on (the platform's default) the
// platform decides each entry's enabled flag from its action as the menu opens; with it off,
// each entry keeps the flag it was given. performActionForItemAtIndex picks an entry as a click
// would: the action runs only if the entry is enabled and has one. Main thread only.
class Menu {
public:
    virtual ~Menu() = default;

    virtual void setDelegate(std::weak_ptr<MenuDelegate> delegate) = 0;
    virtual void setAutoenablesItems(bool autoenablesItems) = 0;
    virtual bool autoenablesItems() const = 0;

    // Appends a new enabled entry and returns it, so the caller can set its state and flags.
    virtual std::shared_ptr<MenuItem> addItemWithTitle(const std::string& title,
                                                       MenuItem::Action action,
                                                       const std::string& keyEquivalent) = 0;
    virtual void addSeparatorItem() = 0;
    virtual void removeAllItems() = 0;

    virtual std::size_t numberOfItems() const = 0;
    // Null when `index` is out of range.
    virtual std::shared_ptr<MenuItem> itemAtIndex(std::size_t index) const = 0;
    // Out-of-range indexes are ignored.
    virtual void performActionForItemAtIndex(std::size_t index) = 0;
};

} // namespace halcyra::platform
