#pragma once

#include "Dispatch/Clock.h"
#include "Dispatch/TimerSource.h"
#include "Dispatch/WorkItem.h"

#include <functional>
#include <memory>
#include <string>

namespace halcyra::dispatch {

namespace detail {
class SerialQueueCore;
}

// FIFO queue running one task at a time on a thread of its own.
//
// Delays and timers are measured by the queue's clock (real time unless a clock is given; on a
// clock that moves only when told they come due when it is moved, and an idle queue then waits
// for a move or new work without polling). A task enqueued after a delayed task or timer firing
// came due runs after it, so on such a clock `clock->advance(3s); queue.sync([] {});` returns
// only after everything due by then ran.
//
// Teardown. Destroying the queue never waits, wherever it happens (also from one of the queue's
// own tasks, or from the destruction of one, such as a task dropping the last owner of the
// queue): it stops the queue and returns at once. From then on async, asyncAfter and sync calls
// (from any thread, including the queue's own tasks) are dropped, and sync returns at once
// without running its task. Delayed tasks that have not come due are dropped without running,
// and every timer is cancelled (its handle reports isCancelled and its handler is let go).
// Tasks that were already queued to run still run, in order, after the destructor returned; the
// queue's thread then ends by itself (it keeps the queue's shared state alive until then). So a
// task that refers to its owner (`this`, a member, a reference) would outlive it: such an owner
// calls drain() before its queue goes, which waits for everything queued until then.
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
    // Waits until every task queued before the call (including delayed tasks and timer
    // firings due by then) has run and let go of its captures; also on a stopped queue, whose
    // remaining tasks still run. Does nothing when called from the queue itself.
    void drain();

    // A repeating timer: first firing after `delaySeconds`, then every `intervalSeconds`,
    // no leeway, until cancelled or the queue is destroyed. Firings keep to the grid set by the
    // first one. Firings missed while the queue was busy (or the clock was moved far) coalesce
    // into one, so a timer never has more than one firing waiting; the next one is the first
    // grid point after the time they were noticed. An interval of zero or less makes a one-shot
    // timer, which lets go of its handler once it fired; intervals under a millisecond count as
    // one millisecond.
    std::shared_ptr<TimerSource> scheduleTimer(double delaySeconds, double intervalSeconds,
                                               std::function<void()> handler);

    // True when called from a task of this queue.
    bool isCurrent() const;

private:
    std::shared_ptr<detail::SerialQueueCore> core_;
};

} // namespace halcyra::dispatch
