/*
 * Hands main-queue work to the main run loop, at once or after a delay. The queue object holds no
 * tasks itself, so order and timing rest with the run loop.
 */
#include "Dispatch/MainQueue.h"

#include "Dispatch/Posix/ThreadSupport.h"
#include "Dispatch/RunLoop.h"

namespace halcyra::dispatch {

MainQueue& MainQueue::shared() {
    static MainQueue queue;
    return queue;
}

void MainQueue::async(std::function<void()> task) {
    RunLoop::main().perform(std::move(task));
}

void MainQueue::asyncAfter(double seconds, std::function<void()> task) {
    const auto delay = secondsToDuration(seconds);
    // Negative and NaN delays arrive here as zero.
    if (delay == Clock::duration::zero()) {
        RunLoop::main().perform(std::move(task));
    } else {
        RunLoop::main().performAfter(delay, std::move(task));
    }
}

void MainQueue::asyncAfter(double seconds, std::shared_ptr<WorkItem> item) {
    if (item) {
        // The closure shares ownership, keeping the item alive until it runs.
        asyncAfter(seconds, [item = std::move(item)] { item->perform(); });
    }
}

bool MainQueue::isMainThread() {
    return dispatch::isMainThread();
}

} // namespace halcyra::dispatch
