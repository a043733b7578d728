#include "MacPlatform/ObjCObjectHandle.h"

#import <Foundation/Foundation.h>
#include <mutex>
#include <objc/runtime.h>
#include <unordered_map>

namespace halcyra::platform {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<void*, std::weak_ptr<ObjCObjectHandle>> handles;
};

Registry& registry() {
    // Never destroyed: handles may be released during static destruction.
    static auto* instance = new Registry();
    return *instance;
}

bool isClassObject(id object) {
    return class_isMetaClass(object_getClass(object));
}

} // namespace

ObjCObjectRef ObjCObjectHandle::wrap(void* object) {
    if (object == nullptr) {
        return nullptr;
    }
    auto& handles = registry();
    std::lock_guard lock(handles.mutex);
    auto& slot = handles.handles[object];
    if (auto existing = slot.lock()) {
        return existing;
    }
    const bool retained = !isClassObject(static_cast<id>(object));
    if (retained) {
        [static_cast<id>(object) retain];
    }
    auto handle = std::make_shared<ObjCObjectHandle>(Passkey{}, object, retained);
    slot = handle;
    return handle;
}

void* ObjCObjectHandle::unwrap(const ObjCObjectRef& handle) {
    const auto* ours = dynamic_cast<const ObjCObjectHandle*>(handle.get());
    return ours != nullptr ? ours->object_ : nullptr;
}

std::size_t ObjCObjectHandle::liveHandles() {
    auto& handles = registry();
    std::lock_guard lock(handles.mutex);
    std::size_t live = 0;
    for (const auto& [object, handle] : handles.handles) {
        live += handle.expired() ? 0 : 1;
    }
    return live;
}

ObjCObjectHandle::ObjCObjectHandle(Passkey, void* object, bool retained)
    : object_(object), retained_(retained) {}

ObjCObjectHandle::~ObjCObjectHandle() {
    {
        auto& handles = registry();
        std::lock_guard lock(handles.mutex);
        // A new handle may already have taken the slot after this one expired; keep that one.
        if (const auto found = handles.handles.find(object_);
            found != handles.handles.end() && found->second.expired()) {
            handles.handles.erase(found);
        }
    }
    if (retained_) {
        @autoreleasepool {
            [static_cast<id>(object_) release];
        }
    }
}

} // namespace halcyra::platform
