#pragma once

#include <functional>

namespace halcyra::dispatch {

// A block that can be cancelled before it runs. A cancelled item never runs; cancelling a
// running item lets it finish. Safe to cancel from any thread.
class WorkItem {
public:
    explicit WorkItem(std::function<void()> block);

    void perform();
    void cancel();
    bool isCancelled() const;
    // (implementation adds its private state)
};

} // namespace halcyra::dispatch
