#pragma once

namespace halcyra::dispatch {

// Handle of a repeating timer made by SerialQueue::scheduleTimer.
class TimerSource {
public:
    virtual ~TimerSource() = default;
    // Never waits. Lets go of the handler (and its captures) at once, unless a firing is running
    // right now, which finishes and lets go of it then. After cancel() returns no firing starts
    // again. Repeatable; callable from any thread, also from the handler itself.
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

} // namespace halcyra::dispatch
