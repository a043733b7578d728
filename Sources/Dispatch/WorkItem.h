#pragma once

#include <atomic>
#include <functional>

namespace halcyra::dispatch {

// A block that can be cancelled before it runs. A cancelled item never runs; cancelling a
// running item lets it finish. Safe to cancel from any thread.
class WorkItem {
public:
    explicit WorkItem(std::function<void()> block);

    // Runs the block unless the item is cancelled; may be called more than once.
    void perform();
    void cancel();
    bool isCancelled() const;

private:
    const std::function<void()> block_;
    std::atomic<bool> cancelled_{false};
};

} // namespace halcyra::dispatch
