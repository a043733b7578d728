#pragma once

#include "Platform/NotificationCenter.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace halcyra::sim {

// The simulated Mac's notification centers. One class serves the default, the distributed and
// the workspace center; each is a separate instance.
class SimNotificationCenter final : public platform::NotificationCenter {
public:
    SimNotificationCenter();
    ~SimNotificationCenter() override;

    ObserverToken addObserver(const std::string& name, Delivery delivery, Handler handler) override;
    void removeObserver(ObserverToken token) override;
    void post(const std::string& name) override;

    // Hears every name posted here, on the posting thread, after the observers: for the macOS
    // backend's stand-in of the OS, which repeats the world's posts in Foundation's centers
    // without showing up among this center's observers. Kept for the life of the center.
    using PostListener = std::function<void(const std::string& name)>;
    void addPostListener(PostListener listener);

    // For tests: how many observers are registered for `name` (all names when empty).
    std::size_t observerCount(const std::string& name = {}) const;
    // For tests: the names of the registered observers, in the order they were added.
    std::vector<std::string> observedNames() const;
    // For tests: every name posted so far, in order.
    std::vector<std::string> postedNames() const;
    // Whether posts are recorded for postedNames() (on by default). A running agent, which
    // nothing inspects from inside, turns it off, so the record does not grow with its uptime.
    void setRecordsPosts(bool records);

private:
    struct Observer {
        std::string name;
        Delivery delivery;
        std::shared_ptr<Handler> handler;
    };

    bool isRegistered(ObserverToken token) const;

    mutable std::mutex mutex_;
    std::map<ObserverToken, Observer> observers_;
    std::vector<std::shared_ptr<PostListener>> postListeners_;
    std::vector<std::string> posted_;
    bool recordsPosts_ = true;
    ObserverToken nextToken_ = 0;
    // Queued main-queue deliveries check this to find out whether the center still exists.
    std::shared_ptr<SimNotificationCenter*> self_;
};

} // namespace halcyra::sim
