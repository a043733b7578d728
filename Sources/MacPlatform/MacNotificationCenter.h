#pragma once

#include "Platform/NotificationCenter.h"

#include <map>
#include <memory>
#include <mutex>

namespace halcyra::platform {

// The notification-center port over Foundation's default center or its distributed center.
// Each observer is a small Objective-C object registered for one name from any sender; a
// posting-thread observer runs its handler on the thread Foundation delivers on (the posting
// thread for the default center, the thread running the run loop for the distributed one), a
// main-queue observer queues it on the main queue. After removeObserver returns the handler is
// not started again, and a queued delivery finds the observer gone and is dropped. Thread-safe.
class MacNotificationCenter final : public NotificationCenter {
public:
    // [NSNotificationCenter defaultCenter] and [NSDistributedNotificationCenter defaultCenter];
    // never destroyed.
    static MacNotificationCenter& defaultCenter();
    static MacNotificationCenter& distributedCenter();

    ~MacNotificationCenter() override;
    MacNotificationCenter(const MacNotificationCenter&) = delete;
    MacNotificationCenter& operator=(const MacNotificationCenter&) = delete;

    ObserverToken addObserver(const std::string& name, Delivery delivery, Handler handler) override;
    void removeObserver(ObserverToken token) override;
    void post(const std::string& name) override;

    // For tests: how many observers this port has registered for `name` and not yet removed.
    std::size_t observerCount(const std::string& name) const;

    // The shared state of one observer, between its Objective-C object and the main queue.
    struct ObserverState;

private:
    explicit MacNotificationCenter(void* center);

    void* const center_; // NSNotificationCenter*, retained
    mutable std::mutex mutex_;
    ObserverToken lastToken_ = 0;
    // The observer objects (retained), by token.
    std::map<ObserverToken, std::pair<void*, std::shared_ptr<ObserverState>>> observers_;
};

} // namespace halcyra::platform
