#pragma once

#include "Platform/NotifyService.h"

#include <memory>

namespace halcyra::platform {

// The notify-service port over the Darwin notify calls (notify_register_dispatch,
// notify_get_state, notify_cancel, notify_post); statuses are the service's, passed on.
//
// The service delivers to a dispatch queue, which it keeps until the token is cancelled, while
// the port delivers to one of our serial queues. So every registration is made on one private
// dispatch queue, whose handler queues the delivery on ours. A delivery passes a gate that
// cancel closes: once cancel returns, nothing more is queued on our queue for the token, a
// delivery still waiting there is dropped, and the token's handler is not running on another
// thread (cancel waits for it; a handler may cancel its own token). Our queue may therefore go
// as soon as cancel returns. An exception leaving a handler is stopped and that delivery
// dropped. Destroying the service cancels what is still registered. Thread-safe.
class MacNotifyService final : public NotifyService {
public:
    MacNotifyService();
    ~MacNotifyService() override;
    MacNotifyService(const MacNotifyService&) = delete;
    MacNotifyService& operator=(const MacNotifyService&) = delete;

    Status registerDispatch(const std::string& name, int& outToken, dispatch::SerialQueue& queue,
                            Handler handler) override;
    Status getState(int token, std::uint64_t& outState) override;
    Status cancel(int token) override;
    Status post(const std::string& name) override;

    // One registration, and the service's registrations with its private queue.
    struct Registration;
    struct Registrations;

private:
    const std::unique_ptr<Registrations> registrations_;
};

} // namespace halcyra::platform
