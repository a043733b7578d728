#include "MacPlatform/MacNotifyService.h"

#include "Dispatch/SerialQueue.h"
#include "MacPlatform/CallGate.h"
#include "MacPlatform/CallbackBoundary.h"

#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>
#include <map>
#include <mutex>
#include <notify.h>

namespace halcyra::platform {

static_assert(NotifyService::statusOK == NOTIFY_STATUS_OK);
static_assert(NotifyService::statusInvalidName == NOTIFY_STATUS_INVALID_NAME);
static_assert(NotifyService::statusInvalidToken == NOTIFY_STATUS_INVALID_TOKEN);
static_assert(NotifyService::statusFailed == NOTIFY_STATUS_FAILED);

struct MacNotifyService::Registration : std::enable_shared_from_this<Registration> {
    Registration(dispatch::SerialQueue& queue, NotifyService::Handler handler)
        : queue(queue), handler(std::move(handler)) {}

    dispatch::SerialQueue& queue;
    const NotifyService::Handler handler;
    // Closed by cancel; both the hop to our queue and the handler pass it.
    CallGate gate;

    // On the private queue, for each post the service delivers.
    void deliver(int token) {
        gate.pass([&] {
            queue.async([self = shared_from_this(), token] {
                self->gate.pass([&] { runContained([&] { self->handler(token); }); });
            });
        });
    }
};

struct MacNotifyService::Registrations {
    dispatch_queue_t deliveryQueue =
        dispatch_queue_create("com.quorvel.Halcyra.notify", DISPATCH_QUEUE_SERIAL);
    std::mutex mutex;
    std::map<int, std::shared_ptr<Registration>> byToken;
};

MacNotifyService::MacNotifyService() : registrations_(std::make_unique<Registrations>()) {}

MacNotifyService::~MacNotifyService() {
    std::map<int, std::shared_ptr<Registration>> remaining;
    {
        std::lock_guard lock(registrations_->mutex);
        remaining.swap(registrations_->byToken);
    }
    @autoreleasepool {
        for (auto& [token, registration] : remaining) {
            registration->gate.close();
            notify_cancel(token);
        }
    }
    // The service holds the queue while registrations remain, so this only gives up ours.
    dispatch_release(registrations_->deliveryQueue);
}

NotifyService::Status MacNotifyService::registerDispatch(const std::string& name, int& outToken,
                                                         dispatch::SerialQueue& queue,
                                                         Handler handler) {
    if (!handler) {
        return statusFailed;
    }
    auto registration = std::make_shared<Registration>(queue, std::move(handler));
    @autoreleasepool {
        // Called by the service on the private queue: nothing may unwind into it.
        notify_handler_t deliver = ^(int token) {
          @autoreleasepool {
              runContained([&] { registration->deliver(token); });
          }
        };
        int token = 0;
        const Status status =
            notify_register_dispatch(name.c_str(), &token, registrations_->deliveryQueue, deliver);
        if (status != NOTIFY_STATUS_OK) {
            registration->gate.close();
            return status;
        }
        {
            std::lock_guard lock(registrations_->mutex);
            registrations_->byToken.insert_or_assign(token, registration);
        }
        outToken = token;
        return status;
    }
}

NotifyService::Status MacNotifyService::getState(int token, std::uint64_t& outState) {
    @autoreleasepool {
        std::uint64_t state = 0;
        const Status status = notify_get_state(token, &state);
        if (status == NOTIFY_STATUS_OK) {
            outState = state;
        }
        return status;
    }
}

NotifyService::Status MacNotifyService::cancel(int token) {
    std::shared_ptr<Registration> registration;
    {
        std::lock_guard lock(registrations_->mutex);
        if (const auto found = registrations_->byToken.find(token);
            found != registrations_->byToken.end()) {
            registration = std::move(found->second);
            registrations_->byToken.erase(found);
        }
    }
    // Closed first: from here on the service may still deliver, but nothing reaches our queue.
    if (registration) {
        registration->gate.close();
    }
    @autoreleasepool {
        return notify_cancel(token);
    }
}

NotifyService::Status MacNotifyService::post(const std::string& name) {
    @autoreleasepool {
        return notify_post(name.c_str());
    }
}

} // namespace halcyra::platform
