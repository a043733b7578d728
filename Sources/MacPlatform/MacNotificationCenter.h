#pragma once

#include "Platform/NotificationCenter.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace halcyra::platform {

// The notification-center port over a Foundation center: the default one, the distributed one,
// the workspace's, or another that code of the application hands in.
//
// Each name is observed in the center by one small Objective-C receiver, registered the first
// time the name is observed and then kept, never removed and never released: the center may be
// delivering to it on another thread at any moment, and neither runtime promises that removing
// an observer waits for such a delivery. Our observers are entries behind that receiver. A
// posting-thread observer runs its handler on the thread Foundation delivers on (the posting
// thread for the default center, the thread running the run loop for the distributed one); a
// main-queue observer queues it on the main queue. removeObserver waits for the observer's
// handlers running on other threads to end, and after it returns none starts; a queued delivery
// finds the observer gone and is dropped. A handler may remove its own observer (the call then
// does not wait for itself), but not one whose handler may be running on a thread that waits
// for it. An exception leaving a handler is stopped and that delivery dropped. Thread-safe.
//
// In the distributed center every observer asks for immediate delivery: the center would
// otherwise hold and coalesce notifications while the application is not active, and an agent
// without windows almost never is.
class MacNotificationCenter final : public NotificationCenter {
public:
    enum class Kind { local, distributed };

    // [NSNotificationCenter defaultCenter], [NSDistributedNotificationCenter defaultCenter] and
    // the shared workspace's notificationCenter (a local center of its own, where sleep, wake and
    // session switches are posted); never destroyed.
    static MacNotificationCenter& defaultCenter();
    static MacNotificationCenter& distributedCenter();
    static MacNotificationCenter& workspaceCenter();

    // A port over `center` (an NSNotificationCenter*, or an NSDistributedNotificationCenter*
    // for Kind::distributed), which it retains.
    MacNotificationCenter(void* center, Kind kind);
    ~MacNotificationCenter() override;
    MacNotificationCenter(const MacNotificationCenter&) = delete;
    MacNotificationCenter& operator=(const MacNotificationCenter&) = delete;

    ObserverToken addObserver(const std::string& name, Delivery delivery, Handler handler) override;
    void removeObserver(ObserverToken token) override;
    void post(const std::string& name) override;

    // For tests: how many observers this port has registered for `name` and not yet removed.
    std::size_t observerCount(const std::string& name) const;

    // One observer, and the observers of one port, shared with the receivers.
    struct ObserverState;
    struct Observers;

private:
    void* const center_; // retained
    const Kind kind_;
    const std::shared_ptr<Observers> observers_;
    // Held while a receiver is registered, so a name is registered once and observed by the
    // time addObserver returns. Deliveries never take it.
    std::mutex registrationMutex_;
    std::map<std::string, void*> receivers_; // by name, never released
};

} // namespace halcyra::platform
