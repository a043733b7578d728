#pragma once

#include <memory>

namespace halcyra::platform {

class Alert;
class Menu;

// Makes the interface objects that the platform creates fresh rather than hands out: an empty
// menu (automatic enabling on, no delegate) and an empty alert (no texts, buttons or field).
// Main thread only.
class InterfaceFactory {
public:
    virtual ~InterfaceFactory() = default;

    virtual std::shared_ptr<Menu> makeMenu() = 0;
    virtual std::unique_ptr<Alert> makeAlert() = 0;
};

} // namespace halcyra::platform
