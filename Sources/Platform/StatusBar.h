#pragma once

#include <memory>

namespace halcyra::platform {

class StatusItem;

// The system menu bar's status area. Each call adds one new item there; the item leaves the
// bar when the last reference to it goes. Main thread only.
class StatusBar {
public:
    // The length that lets the item grow and shrink with its content.
    static constexpr double variableLength = -1.0;
    // The length of an item that shows an image only.
    static constexpr double squareLength = -2.0;

    virtual ~StatusBar() = default;

    virtual std::shared_ptr<StatusItem> statusItemWithLength(double length) = 0;
};

} // namespace halcyra::platform
