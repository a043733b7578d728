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
    static SequenceChecker mainThread() { return SequenceChecker(nullptr, "the main thread"); }
    // `name` says which queue in the message of a failed check.
    static SequenceChecker queue(const SerialQueue& queue, const char* name) {
        return SequenceChecker(&queue, name);
    }

    void assertCurrent() const HALCYRA_ASSERT_CAPABILITY(this) {
#ifndef NDEBUG
        const bool current = queue_ != nullptr ? queue_->isCurrent() : MainQueue::isMainThread();
        if (!current) {
            std::fprintf(stderr, "Halcyra: code bound to %s ran elsewhere\n", where_);
            std::abort();
        }
#endif
    }
    // For a destructor: once nothing else can reach the object, whoever tears it down has the
    // context's state to itself, on whatever thread.
    void assumeTornDown() const HALCYRA_ASSERT_CAPABILITY(this) {}

private:
    SequenceChecker(const SerialQueue* queue, const char* where) : queue_(queue), where_(where) {}

    const SerialQueue* queue_;
    const char* where_;
};

} // namespace halcyra::dispatch
