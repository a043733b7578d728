#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace halcyra::platform {

// Lets calls through until it is closed, and makes closing a barrier: once close() returns, no
// call starts and none is still running on another thread, so what the calls use may go. For
// deliveries that the system may make on any thread at any moment, even while it is being told
// to stop. A call may close its own gate (close then does not wait for the calling thread), but
// must not wait for a thread that is closing it. Thread-safe.
class CallGate {
public:
    // Runs `body` unless the gate is closed; true when it ran. Runs `body` with no lock held.
    bool pass(void (*body)(void* context), void* context);
    template <typename Body> bool pass(Body&& body) {
        using Callable = std::remove_reference_t<Body>;
        return pass([](void* context) { (*static_cast<Callable*>(context))(); },
                    const_cast<void*>(static_cast<const void*>(std::addressof(body))));
    }

    void close();

private:
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    bool open_ = true;
    std::vector<std::thread::id> running_; // one entry per call in progress
};

} // namespace halcyra::platform
