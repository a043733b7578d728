#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace halcyra::dispatch {
class SerialQueue;
}

namespace halcyra::platform {

// The Darwin notify service: process-wide names, each with a 64-bit state. Operations return
// the service's status codes.
class NotifyService {
public:
    using Status = std::uint32_t;
    static constexpr Status statusOK = 0;
    static constexpr Status statusInvalidName = 1;
    static constexpr Status statusInvalidToken = 2;
    static constexpr Status statusFailed = 1000000;

    using Handler = std::function<void(int token)>;

    virtual ~NotifyService() = default;

    // notify_register_dispatch: every post of `name` queues `handler` on `queue`. The queue must
    // outlive the registration; after cancel returns nothing more is queued for the token, and
    // a delivery still waiting in the queue is dropped.
    virtual Status registerDispatch(const std::string& name, int& outToken,
                                    dispatch::SerialQueue& queue, Handler handler) = 0;
    // notify_get_state: the current state of the token's name.
    virtual Status getState(int token, std::uint64_t& outState) = 0;
    // notify_cancel.
    virtual Status cancel(int token) = 0;
    // notify_post.
    virtual Status post(const std::string& name) = 0;
};

} // namespace halcyra::platform
