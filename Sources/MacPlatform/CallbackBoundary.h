#pragma once

#include <type_traits>
#include <utility>

namespace halcyra::platform {

// Runs code of ours that Foundation or the framework calls (a notification handler, a block, a
// run-loop callback). Neither an Objective-C nor a C++ exception leaves it: either would unwind
// into frames that cannot take it. Returns false when one was stopped here; what the code had
// not done yet is not done.
bool runContained(void (*body)(void* context), void* context) noexcept;

template <typename Body> bool runContained(Body&& body) noexcept {
    using Callable = std::remove_reference_t<Body>;
    return runContained([](void* context) { (*static_cast<Callable*>(context))(); },
                        const_cast<void*>(static_cast<const void*>(std::addressof(body))));
}

} // namespace halcyra::platform
