#pragma once

#include "Dispatch/TimerSource.h"
#include "Dispatch/WorkItem.h"

#include <functional>
#include <memory>
#include <string>

namespace halcyra::dispatch {

// FIFO queue running one task at a time on a thread of its own.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;

    void async(std::function<void()> task);
    void async(std::shared_ptr<WorkItem> item);
    // Runs after at least `seconds` (negative counts as zero); a cancelled item never runs.
    void asyncAfter(double seconds, std::function<void()> task);
    void asyncAfter(double seconds, std::shared_ptr<WorkItem> item);
    // Runs the task on the queue and waits for it. Must not be called from the queue itself.
    void sync(const std::function<void()>& task);

    // A repeating timer: first firing after `delaySeconds`, then every `intervalSeconds`,
    // no leeway, until cancelled or the queue is destroyed.
    std::shared_ptr<TimerSource> scheduleTimer(double delaySeconds, double intervalSeconds,
                                               std::function<void()> handler);

    // True when called from a task of this queue.
    bool isCurrent() const;
};

} // namespace halcyra::dispatch
