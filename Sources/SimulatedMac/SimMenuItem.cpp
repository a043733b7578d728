/*
 * Builds separators and guards the setters so that a separator keeps its empty title and missing
 * action for good.
 */
#include "SimulatedMac/SimMenuItem.h"

#include <memory>

namespace halcyra::sim {

std::shared_ptr<SimMenuItem> SimMenuItem::separator() {
    auto item = std::make_shared<SimMenuItem>(std::string{}, Action{}, std::string{});
    item->separator_ = true;
    return item;
}

void SimMenuItem::setTitle(const std::string& title) {
    if (!separator_) {
        title_ = title;
    }
}

void SimMenuItem::setAction(Action action) {
    if (!separator_) {
        action_ = std::move(action);
    }
}

void SimMenuItem::setKeyEquivalent(const std::string& keyEquivalent) {
    if (!separator_) {
        keyEquivalent_ = keyEquivalent;
    }
}

void SimMenuItem::setState(State state) {
    if (!separator_) {
        state_ = state;
    }
}

void SimMenuItem::perform() const {
    // A separator has no action, so it stops here even though its enabled flag starts out true.
    if (!enabled_ || !action_) {
        return;
    }
    const Action action = action_;
    action();
}

} // namespace halcyra::sim
