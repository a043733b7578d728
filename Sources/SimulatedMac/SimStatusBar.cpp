/*
 * Tracks status items through weak pointers, so an item stops being listed once its last owner
 * lets go. Reads skip expired entries; making or removing an item also erases them.
 */
#include "SimulatedMac/SimStatusBar.h"

#include "SimulatedMac/SimStatusItem.h"

namespace halcyra::sim {

std::shared_ptr<platform::StatusItem> SimStatusBar::statusItemWithLength(double length) {
    std::erase_if(items_, [](const auto& item) { return item.expired(); });
    auto item = std::make_shared<SimStatusItem>(length, itemsHaveButtons_);
    // The bar stores only a weak reference, so the caller must keep the returned pointer or the
    // item expires at once.
    items_.push_back(item);
    return item;
}

std::vector<std::shared_ptr<SimStatusItem>> SimStatusBar::items() const {
    std::vector<std::shared_ptr<SimStatusItem>> live;
    for (const auto& weak : items_) {
        if (auto item = weak.lock()) {
            live.push_back(std::move(item));
        }
    }
    return live;
}

std::shared_ptr<SimStatusItem> SimStatusBar::firstItem() const {
    for (const auto& weak : items_) {
        if (auto item = weak.lock()) {
            return item;
        }
    }
    return nullptr;
}

void SimStatusBar::removeItem(const SimStatusItem& item) {
    std::erase_if(items_, [&item](const auto& weak) {
        const auto held = weak.lock();
        return !held || held.get() == &item;
    });
}

void SimStatusBar::reset() {
    items_.clear();
    itemsHaveButtons_ = true;
}

} // namespace halcyra::sim
