#pragma once

#include <memory>

namespace halcyra::platform {

class Menu;
class StatusBarButton;

// One item in the system menu bar, made by StatusBar. It stays in the bar for as long as its
// owner holds it. Its button may be missing (null), as the platform allows; the button lives
// as long as the item. A menu attached to the item opens when the user clicks the item; the
// item holds the menu. Main thread only.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    virtual StatusBarButton* button() = 0;
    // Null detaches the menu.
    virtual void setMenu(std::shared_ptr<Menu> menu) = 0;
    virtual std::shared_ptr<Menu> menu() const = 0;
};

} // namespace halcyra::platform
