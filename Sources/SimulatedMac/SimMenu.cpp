/*
 * Keeps menu entries in order in a vector and runs them by index. Titled entries and separators
 * alike go through addItem, and opening the menu lets the delegate rebuild the list before the
 * enabled flags are set.
 */
#include "SimulatedMac/SimMenu.h"

#include "SimulatedMac/SimMenuItem.h"

namespace halcyra::sim {

std::shared_ptr<platform::MenuItem> SimMenu::addItemWithTitle(const std::string& title,
                                                              platform::MenuItem::Action action,
                                                              const std::string& keyEquivalent) {
    auto item = std::make_shared<SimMenuItem>(title, std::move(action), keyEquivalent);
    addItem(item);
    return item;
}

void SimMenu::addSeparatorItem() {
    addItem(SimMenuItem::separator());
}

void SimMenu::addItem(std::shared_ptr<SimMenuItem> item) {
    items_.push_back(std::move(item));
}

std::shared_ptr<platform::MenuItem> SimMenu::itemAtIndex(std::size_t index) const {
    return index < items_.size() ? items_[index] : nullptr;
}

void SimMenu::performActionForItemAtIndex(std::size_t index) {
    if (index >= items_.size()) {
        return;
    }
    // Held here: the action may empty the menu while it runs.
    const auto item = items_[index];
    item->perform();
}

void SimMenu::open() {
    if (auto delegate = delegate_.lock()) {
        delegate->menuNeedsUpdate(*this);
    }
    // This comes after the delegate so that entries it has just added are covered too. It
    // overwrites flags set by hand; with automatic enabling off they stay as they were.
    if (autoenablesItems_) {
        for (const auto& item : items_) {
            if (!item->isSeparatorItem()) {
                item->setEnabled(item->hasAction());
            }
        }
    }
}

} // namespace halcyra::sim
