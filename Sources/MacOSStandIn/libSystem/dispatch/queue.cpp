// A dispatch queue here is one of our serial queues with a count of owners. It goes when the
// last owner lets go, also from one of its own tasks; tasks already queued still run.

#include "Dispatch/SerialQueue.h"
#include "SimulatedMac/SimulatedWorld.h"
#include "StandInDispatchQueue.h"

#include <atomic>
#include <cstdlib>
#include <dispatch/dispatch.h>
#include <string>

namespace {

struct Queue final : dispatch_queue_s {
    // On the simulated Mac's clock, as everything else beneath the agent.
    explicit Queue(const char* label)
        : serial(label != nullptr ? label : "", halcyra::sim::SimulatedWorld::current().clock()) {}

    std::atomic<long> owners{1};
    halcyra::dispatch::SerialQueue serial;
};

Queue& queueOf(dispatch_object_t object) {
    // On a Mac a null object is a crash; here it is refused as loudly.
    if (object == nullptr) {
        abort();
    }
    // The stand-in makes no other dispatch objects.
    return *static_cast<Queue*>(static_cast<dispatch_queue_s*>(object));
}

} // namespace

extern "C" {

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr) {
    // Only serial queues are asked for.
    if (attr != DISPATCH_QUEUE_SERIAL) {
        return nullptr;
    }
    return new Queue(label);
}

void dispatch_release(dispatch_object_t object) {
    Queue& queue = queueOf(object);
    if (queue.owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete &queue;
    }
}

} // extern "C"

namespace halcyra::standin {

void retainQueue(dispatch_queue_t queue) {
    queueOf(queue).owners.fetch_add(1, std::memory_order_relaxed);
}

dispatch::SerialQueue& serialQueue(dispatch_queue_t queue) {
    return queueOf(queue).serial;
}

} // namespace halcyra::standin
