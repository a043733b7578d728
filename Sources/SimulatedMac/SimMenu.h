#pragma once

#include "Platform/Menu.h"

#include <vector>

namespace halcyra::sim {

class SimMenuItem;

// A menu on the simulated Mac. open() is what happens when the user opens it: the delegate
// fills it, then, with automatic enabling on, every entry is enabled exactly when it has an
// action (what the platform decides for an entry whose target answers the action). Main
// thread only.
class SimMenu final : public platform::Menu {
public:
    void setDelegate(std::weak_ptr<platform::MenuDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    void setAutoenablesItems(bool autoenablesItems) override {
        autoenablesItems_ = autoenablesItems;
    }
    bool autoenablesItems() const override { return autoenablesItems_; }

    std::shared_ptr<platform::MenuItem> addItemWithTitle(const std::string& title,
                                                         platform::MenuItem::Action action,
                                                         const std::string& keyEquivalent) override;
    void addSeparatorItem() override;
    // Appends an entry made elsewhere (the OS stand-in's menu items wrap their own).
    void addItem(std::shared_ptr<SimMenuItem> item);
    void removeAllItems() override { items_.clear(); }

    std::size_t numberOfItems() const override { return items_.size(); }
    std::shared_ptr<platform::MenuItem> itemAtIndex(std::size_t index) const override;
    void performActionForItemAtIndex(std::size_t index) override;

    void open();
    // The entries as they are now (a copy: an action may rebuild the menu).
    std::vector<std::shared_ptr<SimMenuItem>> items() const { return items_; }

private:
    std::weak_ptr<platform::MenuDelegate> delegate_;
    bool autoenablesItems_ = true;
    std::vector<std::shared_ptr<SimMenuItem>> items_;
};

} // namespace halcyra::sim
