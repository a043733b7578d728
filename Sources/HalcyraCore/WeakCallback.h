#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace halcyra {

// A callback that holds its target weakly: it calls `call` with the target (and its own
// arguments) while the target lives, and does nothing once it is gone. `call` is a member
// function of the target or anything taking `Target&` first.
template <typename Target, typename Call> auto weakly(std::weak_ptr<Target> target, Call call) {
    return [target = std::move(target), call = std::move(call)](auto&&... arguments) {
        if (const auto alive = target.lock()) {
            std::invoke(call, *alive, std::forward<decltype(arguments)>(arguments)...);
        }
    };
}

} // namespace halcyra
