#pragma once

#include "Platform/NotifyService.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace halcyra::sim {

// The simulated Darwin notify service. Names are process-wide; posting a name bumps its state
// by one (the simulated Mac's agents use the state as a generation counter) and then queues the
// handler of every registration of that name.
class SimNotifyService final : public platform::NotifyService {
public:
    SimNotifyService() = default;

    Status registerDispatch(const std::string& name, int& outToken, dispatch::SerialQueue& queue,
                            Handler handler) override;
    Status getState(int token, std::uint64_t& outState) override;
    Status cancel(int token) override;
    Status post(const std::string& name) override;

    // For tests: set or read a name's state directly, and count live registrations.
    void setState(const std::string& name, std::uint64_t state);
    std::uint64_t state(const std::string& name) const;
    std::size_t registrationCount(const std::string& name) const;
    // For tests: every later registration of `name` fails with `status` (none: succeeds again).
    void setRegistrationFailure(const std::string& name, std::optional<Status> status);

private:
    struct Registration {
        std::string name;
        dispatch::SerialQueue* queue;
        std::shared_ptr<Handler> handler;
    };

    bool isRegistered(int token) const;

    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> states_;
    std::map<int, Registration> registrations_;
    std::map<std::string, Status> failingNames_;
    int lastToken_ = 0;
};

} // namespace halcyra::sim
