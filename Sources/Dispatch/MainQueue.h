#pragma once

#include "Dispatch/WorkItem.h"

#include <functional>
#include <memory>

namespace halcyra::dispatch {

// The queue drained by the main run loop on the main thread (the process's first thread).
class MainQueue {
public:
    static MainQueue& shared();

    // Callable from any thread.
    void async(std::function<void()> task);
    // Delays are measured by the main run loop's clock.
    void asyncAfter(double seconds, std::function<void()> task);
    void asyncAfter(double seconds, std::shared_ptr<WorkItem> item);

    static bool isMainThread();
};

} // namespace halcyra::dispatch
