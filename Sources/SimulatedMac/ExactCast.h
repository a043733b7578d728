#pragma once

#include "Platform/ObjCValue.h"

#include <type_traits>
#include <typeinfo>

namespace halcyra::sim {

// The object as the final class T, or null. Comparing the dynamic type is enough for a final
// class, and far cheaper than a dynamic_cast on every message the agent sends.
template <typename T> const T* exactCast(const platform::ObjCObject* object) {
    static_assert(std::is_final_v<T>);
    return object != nullptr && typeid(*object) == typeid(T) ? static_cast<const T*>(object)
                                                             : nullptr;
}

} // namespace halcyra::sim
