// The notify service is the simulated Mac's: the headset world posts its names there, and the
// registrations made here are what it delivers to. Each registration keeps its handler and an
// owner of its queue for as long as the service may still submit to that queue.

#include "SimulatedMac/SimulatedWorld.h"
#include "StandInDispatchQueue.h"

#include <Block.h>
#import <Foundation/Foundation.h>
#include <memory>
#include <notify.h>

namespace {

// A registration's handler and queue, let go once the service and every delivery still queued
// are done with them.
class HeldHandler final {
public:
    HeldHandler(dispatch_queue_t queue, notify_handler_t handler)
        : queue_(queue), handler_(Block_copy(handler)) {
        halcyra::standin::retainQueue(queue_);
    }
    ~HeldHandler() {
        Block_release(handler_);
        dispatch_release(queue_);
    }
    HeldHandler(const HeldHandler&) = delete;
    HeldHandler& operator=(const HeldHandler&) = delete;

    void call(int token) const {
        // A queue's thread has no pool of its own.
        @autoreleasepool {
            handler_(token);
        }
    }

private:
    dispatch_queue_t queue_;
    notify_handler_t handler_;
};

halcyra::sim::SimNotifyService& service() {
    return halcyra::sim::SimulatedWorld::current().notifyService();
}

} // namespace

extern "C" {

uint32_t notify_register_dispatch(const char* name, int* out_token, dispatch_queue_t queue,
                                  notify_handler_t handler) {
    if (name == nullptr) {
        return NOTIFY_STATUS_INVALID_NAME;
    }
    if (out_token == nullptr || queue == nullptr || handler == nullptr) {
        return NOTIFY_STATUS_FAILED;
    }
    auto held = std::make_shared<const HeldHandler>(queue, handler);
    int token = 0;
    const uint32_t status =
        service().registerDispatch(name, token, halcyra::standin::serialQueue(queue),
                                   [held](int delivered) { held->call(delivered); });
    if (status == NOTIFY_STATUS_OK) {
        *out_token = token;
    }
    return status;
}

uint32_t notify_get_state(int token, uint64_t* state) {
    if (state == nullptr) {
        return NOTIFY_STATUS_FAILED;
    }
    std::uint64_t current = 0;
    const uint32_t status = service().getState(token, current);
    if (status == NOTIFY_STATUS_OK) {
        *state = current;
    }
    return status;
}

uint32_t notify_cancel(int token) {
    return service().cancel(token);
}

uint32_t notify_post(const char* name) {
    if (name == nullptr) {
        return NOTIFY_STATUS_INVALID_NAME;
    }
    return service().post(name);
}

} // extern "C"
