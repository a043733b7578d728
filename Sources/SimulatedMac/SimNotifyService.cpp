/*
 * Counts posts per name and queues a handler call for each registration of that name. The count
 * belongs to the name, not to a token, so it outlives cancelled registrations and goes up even
 * when nobody is registered. One mutex guards the maps; handlers run later on their own queues
 * without it, so they may call back into the service.
 */
#include "SimulatedMac/SimNotifyService.h"

#include "Dispatch/SerialQueue.h"

namespace halcyra::sim {

platform::NotifyService::Status SimNotifyService::registerDispatch(const std::string& name,
                                                                   int& outToken,
                                                                   dispatch::SerialQueue& queue,
                                                                   Handler handler) {
    if (name.empty()) {
        return statusInvalidName;
    }
    if (!handler) {
        return statusFailed;
    }
    std::lock_guard lock(mutex_);
    // A refused registration uses up no token and leaves outToken untouched.
    if (const auto failing = failingNames_.find(name); failing != failingNames_.end()) {
        return failing->second;
    }
    const int token = ++lastToken_;
    registrations_.emplace(
        token, Registration{name, &queue, std::make_shared<Handler>(std::move(handler))});
    // try_emplace keeps a count the name already has, so a late registrant sees earlier posts.
    states_.try_emplace(name, 0);
    outToken = token;
    return statusOK;
}

platform::NotifyService::Status SimNotifyService::getState(int token, std::uint64_t& outState) {
    std::lock_guard lock(mutex_);
    const auto found = registrations_.find(token);
    if (found == registrations_.end()) {
        return statusInvalidToken;
    }
    // This is the state now, not at the time of a post: if a name at 4 is posted twice before its
    // queue runs, both handler calls that ask here read 6.
    outState = states_[found->second.name];
    return statusOK;
}

platform::NotifyService::Status SimNotifyService::cancel(int token) {
    std::lock_guard lock(mutex_);
    return registrations_.erase(token) != 0 ? statusOK : statusInvalidToken;
}

// Only later registrations are affected; tokens already handed out for the name keep receiving
// posts.
void SimNotifyService::setRegistrationFailure(const std::string& name,
                                              std::optional<Status> status) {
    std::lock_guard lock(mutex_);
    if (status) {
        failingNames_[name] = *status;
    } else {
        failingNames_.erase(name);
    }
}

bool SimNotifyService::isRegistered(int token) const {
    std::lock_guard lock(mutex_);
    return registrations_.count(token) != 0;
}

platform::NotifyService::Status SimNotifyService::post(const std::string& name) {
    if (name.empty()) {
        return statusInvalidName;
    }
    // Queueing under the lock makes cancel a barrier: once it returns, no queue of a cancelled
    // token is touched again, so its owner may destroy the queue.
    std::lock_guard lock(mutex_);
    // The count goes up before any call is queued, so a handler that asks for the state finds this
    // post already counted.
    ++states_[name];
    for (const auto& [token, registration] : registrations_) {
        if (registration.name != name) {
            continue;
        }
        registration.queue->async([this, token = token, handler = registration.handler] {
            // A delivery queued before the token was cancelled is dropped.
            if (isRegistered(token)) {
                (*handler)(token);
            }
        });
    }
    return statusOK;
}

void SimNotifyService::setState(const std::string& name, std::uint64_t state) {
    std::lock_guard lock(mutex_);
    states_[name] = state;
}

std::uint64_t SimNotifyService::state(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = states_.find(name);
    return found == states_.end() ? 0 : found->second;
}

std::size_t SimNotifyService::registrationCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [token, registration] : registrations_) {
        count += registration.name == name ? 1 : 0;
    }
    return count;
}

} // namespace halcyra::sim
