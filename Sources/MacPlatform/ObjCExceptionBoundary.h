#pragma once

// Where Objective-C exceptions stop. The catching frame is plain Objective-C: with GCC's runtime
// a catch in Objective-C++ (or a C++ catch there) does not work, and on Apple's runtime an
// exception that nobody catches ends the process whichever language it crosses.
//
// Plain C, so both the Objective-C++ and the C++ files of the backend can call it.

#ifdef __cplusplus
extern "C" {
#endif

// Runs body(context). Returns 1 when it ran through, 0 when an Objective-C exception was raised
// inside and caught here; then *exception (when not null) is the exception object, valid until
// the caller's autorelease pool ends. C++ exceptions are not caught here.
int HalcyraRunCatchingObjCException(void (*body)(void* context), void* context, void** exception);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <memory>
#include <type_traits>

namespace halcyra::platform {

// The same for a callable: false when it raised, with the exception object in *exception.
template <typename Body> bool runCatchingObjCException(Body&& body, void** exception = nullptr) {
    using Callable = std::remove_reference_t<Body>;
    return HalcyraRunCatchingObjCException(
               [](void* context) { (*static_cast<Callable*>(context))(); },
               const_cast<void*>(static_cast<const void*>(std::addressof(body))), exception) != 0;
}

} // namespace halcyra::platform
#endif
