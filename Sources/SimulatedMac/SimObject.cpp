/*
 * Keeps a mutex-guarded map from keys to values: setting a key replaces what it held, and reading
 * a key never set gives a default-constructed value instead of failing.
 */
#include "SimulatedMac/SimObject.h"

namespace halcyra::sim {

SimObject::SimObject(std::shared_ptr<SimClass> cls, std::uint64_t tag)
    : class_(std::move(cls)), tag_(tag) {}

void SimObject::setValue(const std::string& key, platform::ObjCValue value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
}

platform::ObjCValue SimObject::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    return found == values_.end() ? platform::ObjCValue{} : found->second;
}

} // namespace halcyra::sim
