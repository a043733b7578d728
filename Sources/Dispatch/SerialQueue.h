#pragma once

#include "Dispatch/Clock.h"
#include "Dispatch/TimerSource.h"
#include "Dispatch/WorkItem.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace halcyra::dispatch {

namespace detail {
class SerialQueueCore;
}

// FIFO queue running one task at a time on a thread of its own.
//
// Delays and timers are measured by the queue's clock (real time unless a clock is given;
// with a ManualClock they come due when the clock is advanced). A task enqueued after a
// delayed task or timer firing came due runs after it, so with a ManualClock
// `clock->advance(3.0); queue.sync([] {});` returns only after everything due by then ran.
//
// Teardown. Destroying the queue first stops it accepting work: from then on async, asyncAfter
// and sync calls (from any thread, including the queue's own tasks) are dropped, and sync
// returns at once without running its task. Delayed tasks that have not come due are dropped
// without running, and every timer is cancelled (its handle reports isCancelled). Tasks that
// were already queued to run still run, in order. The destructor then waits for them and for
// the queue's thread to end. Called from one of the queue's own tasks (or from the destruction
// of one, such as a task dropping the last owner of the queue) it cannot wait for itself:
// it returns at once, the current task goes on, the remaining queued tasks still run after it,
// and the thread then ends by itself.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    SerialQueue(std::string label, std::shared_ptr<Clock> clock);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;

    void async(std::function<void()> task);
    void async(std::shared_ptr<WorkItem> item);
    // Runs after at least `seconds` (negative counts as zero); a cancelled item never runs.
    void asyncAfter(double seconds, std::function<void()> task);
    void asyncAfter(double seconds, std::shared_ptr<WorkItem> item);
    // Runs the task on the queue and waits for it. Must not be called from the queue itself;
    // if it is, the task runs at once in place instead of deadlocking.
    void sync(const std::function<void()>& task);

    // A repeating timer: first firing after `delaySeconds`, then every `intervalSeconds`,
    // no leeway, until cancelled or the queue is destroyed. Firings keep to the schedule set
    // by the first one; when the queue was busy (or a ManualClock jumped) past several of
    // them, each missed firing still runs, one after another. An interval of zero or less
    // makes a one-shot timer; intervals under a millisecond count as one millisecond.
    std::shared_ptr<TimerSource> scheduleTimer(double delaySeconds, double intervalSeconds,
                                               std::function<void()> handler);

    // True when called from a task of this queue.
    bool isCurrent() const;

private:
    std::shared_ptr<detail::SerialQueueCore> core_;
    std::thread thread_;
};

} // namespace halcyra::dispatch
