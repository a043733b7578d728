// Not an SDK header: how the stand-in's own libraries (notify) hold and reach a dispatch queue.
#pragma once

#include <dispatch/dispatch.h>

namespace halcyra::dispatch {
class SerialQueue;
}

namespace halcyra::standin {

// One more owner of `queue`, given back with dispatch_release.
void retainQueue(dispatch_queue_t queue);
// The queue's tasks run here, in order, one at a time.
dispatch::SerialQueue& serialQueue(dispatch_queue_t queue);

} // namespace halcyra::standin
