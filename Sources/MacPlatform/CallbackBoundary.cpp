#include "MacPlatform/CallbackBoundary.h"

#include "MacPlatform/ObjCExceptionBoundary.h"

namespace halcyra::platform {

// Plain C++, so that the catch below works on every runtime; the Objective-C exceptions are
// taken first, by the Objective-C frame inside it.
bool runContained(void (*body)(void* context), void* context) noexcept {
    try {
        return HalcyraRunCatchingObjCException(body, context, nullptr) != 0;
    } catch (...) {
        return false;
    }
}

} // namespace halcyra::platform
