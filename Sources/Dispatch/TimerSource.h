#pragma once

namespace halcyra::dispatch {

// Handle of a repeating timer made by SerialQueue::scheduleTimer.
class TimerSource {
public:
    virtual ~TimerSource() = default;
    // After cancel() returns the handler is never called again (unless it is running right now
    // on the queue, which then finishes). Repeatable.
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

} // namespace halcyra::dispatch
