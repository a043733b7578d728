#pragma once

#include "Dispatch/MainQueue.h"
#include "Dispatch/SerialQueue.h"
#include "Dispatch/ThreadSafety.h"

#include <cstdio>
#include <cstdlib>

namespace halcyra::dispatch {

// One serial context, a serial queue or the main thread, as a capability of the thread-safety
// analysis: state that only code in that context touches is GUARDED_BY it, functions that must
// run there REQUIRE it, and a task that enters the context says so with assertCurrent(). Debug
// builds check that claim against the calling thread and stop the process when it is false;
// release builds check nothing.
class HALCYRA_CAPABILITY("context") SequenceChecker {
public:
    static SequenceChecker mainThread() { return SequenceChecker(nullptr); }
    // The queue must outlive the checker.
    static SequenceChecker queue(const SerialQueue& queue) { return SequenceChecker(&queue); }

    void assertCurrent() const HALCYRA_ASSERT_CAPABILITY(this) {
#ifndef NDEBUG
        const bool current = queue_ != nullptr ? queue_->isCurrent() : MainQueue::isMainThread();
        if (!current) {
            std::fprintf(stderr, "Halcyra: code bound to %s ran elsewhere\n",
                         queue_ != nullptr ? queue_->label().c_str() : "the main thread");
            std::abort();
        }
#endif
    }
    // For a destructor: once nothing else can reach the object, whoever tears it down has the
    // context's state to itself, on whatever thread.
    void assumeTornDown() const HALCYRA_ASSERT_CAPABILITY(this) {}

private:
    explicit SequenceChecker(const SerialQueue* queue) : queue_(queue) {}

    // The main thread when null.
    const SerialQueue* queue_;
};

} // namespace halcyra::dispatch
