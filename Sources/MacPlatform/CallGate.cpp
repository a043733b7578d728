/*
 * Keeps a list of the threads now inside a call, guarded by one mutex together with the open flag.
 * pass() tests the flag and enters its thread in one locked step, so close() either turns a call
 * away or sees it in the list and waits.
 */
#include "MacPlatform/CallGate.h"

#include <algorithm>

namespace halcyra::platform {

bool CallGate::pass(void (*body)(void* context), void* context) {
    const auto self = std::this_thread::get_id();
    {
        std::lock_guard lock(mutex_);
        if (!open_) {
            return false;
        }
        running_.push_back(self);
    }
    // The entry goes even when the body unwinds, or close() would wait for it for good.
    struct Leave {
        CallGate& gate;
        std::thread::id self;
        ~Leave() {
            {
                std::lock_guard lock(gate.mutex_);
                gate.running_.erase(std::find(gate.running_.begin(), gate.running_.end(), self));
            }
            gate.finished_.notify_all();
        }
    } leave{*this, self};
    body(context);
    return true;
}

void CallGate::close() {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    open_ = false;
    finished_.wait(lock, [&] {
        // With running_ holding {A, A, B}, a close() on A waits for B's entry alone.
        return std::all_of(running_.begin(), running_.end(),
                           [&](std::thread::id thread) { return thread == self; });
    });
}

} // namespace halcyra::platform
