#pragma once

#include <functional>
#include <string>

namespace halcyra::platform {

// One entry of a Menu: a titled command or a separator. The platform's action and target pair
// is one callback here: it runs on the main thread when the user picks the entry, and only if
// the entry is enabled; an entry without action does nothing when picked. A callback that
// refers to an object should hold it weakly. The key equivalent is a one-character text typed
// with the command modifier (the platform's default), or empty for none. The state draws a
// check mark (on), a dash (mixed) or nothing (off). Separators carry no title, action or key.
// Main thread only.
class MenuItem {
public:
    using Action = std::function<void()>;

    // Values as the platform numbers them.
    enum class State : int {
        mixed = -1,
        off = 0,
        on = 1,
    };

    virtual ~MenuItem() = default;

    virtual bool isSeparatorItem() const = 0;

    virtual void setTitle(const std::string& title) = 0;
    virtual std::string title() const = 0;
    // An empty callback removes the action.
    virtual void setAction(Action action) = 0;
    virtual bool hasAction() const = 0;
    virtual void setKeyEquivalent(const std::string& keyEquivalent) = 0;
    virtual std::string keyEquivalent() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setState(State state) = 0;
    virtual State state() const = 0;
};

} // namespace halcyra::platform
