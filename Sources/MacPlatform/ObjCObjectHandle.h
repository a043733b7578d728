#pragma once

#include "Platform/ObjCValue.h"

#include <memory>

namespace halcyra::platform {

// An Objective-C object seen through the runtime port. The handle retains the object once and
// releases it once when the last reference to the handle goes. Handles are interned: the same
// object always gives the same handle while one is alive, so handles compare like the objects
// they stand for. Classes are never retained (they live as long as the process).
class ObjCObjectHandle final : public ObjCObject {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // The handle of an object (an `id`); empty for nil.
    static ObjCObjectRef wrap(void* object);
    // The object behind a handle; nullptr for nil or a handle of another runtime.
    static void* unwrap(const ObjCObjectRef& handle);
    // For tests: how many handles are alive.
    static std::size_t liveHandles();

    ObjCObjectHandle(Passkey, void* object, bool retained);
    ~ObjCObjectHandle() override;
    ObjCObjectHandle(const ObjCObjectHandle&) = delete;
    ObjCObjectHandle& operator=(const ObjCObjectHandle&) = delete;

    void* object() const { return object_; }

private:
    void* const object_;
    const bool retained_;
};

} // namespace halcyra::platform
