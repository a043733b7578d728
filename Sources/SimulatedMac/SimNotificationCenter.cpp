/*
 * Delivers posted names to observers, either at once on the posting thread or later through the
 * main queue. A post copies the matching observers and the listeners under the mutex, releases it,
 * and then calls them, asking again before each observer's handler whether its token is still
 * registered. Listeners get no such check, since they are never removed.
 */
#include "SimulatedMac/SimNotificationCenter.h"

#include "Dispatch/MainQueue.h"

namespace halcyra::sim {

SimNotificationCenter::SimNotificationCenter()
    : self_(std::make_shared<SimNotificationCenter*>(this)) {}

SimNotificationCenter::~SimNotificationCenter() = default;

platform::NotificationCenter::ObserverToken
SimNotificationCenter::addObserver(const std::string& name, Delivery delivery, Handler handler) {
    std::lock_guard lock(mutex_);
    // Counting up before use makes 1 the first token, so no observer starts out with 0.
    const ObserverToken token = ++nextToken_;
    // The handler is shared so that a copy taken by a post stays callable if the observer is
    // removed while it runs.
    observers_.emplace(token,
                       Observer{name, delivery, std::make_shared<Handler>(std::move(handler))});
    return token;
}

void SimNotificationCenter::removeObserver(ObserverToken token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

bool SimNotificationCenter::isRegistered(ObserverToken token) const {
    std::lock_guard lock(mutex_);
    return observers_.count(token) != 0;
}

// An observer added by a handler during this post is not in the copy and first hears the next one.
// With observers 1 and 2 both on the posting thread, if 1 removes 2, then 2 fails the check and is
// skipped.
void SimNotificationCenter::post(const std::string& name) {
    std::vector<std::pair<ObserverToken, Observer>> matching;
    std::vector<std::shared_ptr<PostListener>> listeners;
    {
        std::lock_guard lock(mutex_);
        if (recordsPosts_) {
            posted_.push_back(name);
        }
        listeners = postListeners_;
        for (const auto& [token, observer] : observers_) {
            if (observer.name == name) {
                matching.emplace_back(token, observer);
            }
        }
    }
    // Handlers run without the lock, so they may add or remove observers themselves.
    for (auto& [token, observer] : matching) {
        if (observer.delivery == Delivery::postingThread) {
            if (isRegistered(token) && *observer.handler) {
                (*observer.handler)(name);
            }
            continue;
        }
        // The queued block may outlast the center, so it holds a weak pointer, which no longer
        // locks once the center is destroyed.
        std::weak_ptr<SimNotificationCenter*> weakSelf = self_;
        dispatch::MainQueue::shared().async(
            [weakSelf, observerToken = token, handler = observer.handler, name] {
                auto self = weakSelf.lock();
                if (self && (*self)->isRegistered(observerToken) && *handler) {
                    (*handler)(name);
                }
            });
    }
    for (const auto& listener : listeners) {
        (*listener)(name);
    }
}

void SimNotificationCenter::addPostListener(PostListener listener) {
    std::lock_guard lock(mutex_);
    postListeners_.push_back(std::make_shared<PostListener>(std::move(listener)));
}

std::size_t SimNotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    if (name.empty()) {
        return observers_.size();
    }
    std::size_t count = 0;
    for (const auto& [token, observer] : observers_) {
        count += observer.name == name ? 1 : 0;
    }
    return count;
}

std::vector<std::string> SimNotificationCenter::observedNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    names.reserve(observers_.size());
    // Tokens grow with every registration, so the map's order is the order of adding.
    for (const auto& [token, observer] : observers_) {
        names.push_back(observer.name);
    }
    return names;
}

std::vector<std::string> SimNotificationCenter::postedNames() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

void SimNotificationCenter::setRecordsPosts(bool records) {
    std::lock_guard lock(mutex_);
    recordsPosts_ = records;
    if (!records) {
        // Swapping with an empty vector also gives back the storage, which clear() would keep.
        std::vector<std::string>().swap(posted_);
    }
}

} // namespace halcyra::sim
