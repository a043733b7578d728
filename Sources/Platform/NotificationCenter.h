#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace halcyra::platform {

// A notification center (default, distributed or workspace): observe a name from any sender,
// remove an observer, post.
class NotificationCenter {
public:
    using ObserverToken = std::uint64_t; // 0 is never handed out

    enum class Delivery {
        postingThread, // the handler runs synchronously on the thread that posts
        mainQueue,     // the handler is queued on the main queue
    };

    using Handler = std::function<void(const std::string& name)>;

    virtual ~NotificationCenter() = default;

    virtual ObserverToken addObserver(const std::string& name, Delivery delivery,
                                      Handler handler) = 0;
    // Unknown or already removed tokens are ignored. After it returns, a posting-thread handler
    // is not started again; a main-queue delivery already queued finds no observer and is dropped.
    virtual void removeObserver(ObserverToken token) = 0;
    virtual void post(const std::string& name) = 0;
};

} // namespace halcyra::platform
