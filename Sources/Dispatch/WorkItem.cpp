/*
 * Runs a stored block unless an atomic flag, which is set but never cleared here, was already set
 * when perform() checked it.
 */
#include "Dispatch/WorkItem.h"

namespace halcyra::dispatch {

WorkItem::WorkItem(std::function<void()> block) : block_(std::move(block)) {}

void WorkItem::perform() {
    if (cancelled_.load(std::memory_order_acquire) || !block_) {
        return;
    }
    block_();
}

void WorkItem::cancel() {
    cancelled_.store(true, std::memory_order_release);
}

bool WorkItem::isCancelled() const {
    return cancelled_.load(std::memory_order_acquire);
}

} // namespace halcyra::dispatch
