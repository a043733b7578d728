/*
 * Builds the simulated SidecarDevice class and keeps the objects that stand for the world's
 * devices. An object carries the device's key as its tag, and its property getters use that tag to
 * ask the world for the current value, so nothing is cached in the object. The class must be made
 * before objects are asked for, because makeClass stores the class that object and key rely on.
 */
#include "SidecarCoreStandIn/SidecarDeviceClass.h"

#include "SimulatedMac/ExactCast.h"
#include "SimulatedMac/SimClass.h"
#include "SimulatedMac/SimObject.h"

#include <algorithm>

namespace halcyra::sim {

using platform::ObjCValue;

namespace {

// A getter reading one field of the device live from the world; nil once the world forgot it.
SimClass::Getter field(SidecarWorld& world, ObjCValue SimSidecarDevice::*member) {
    // The world is captured by reference, so it has to outlive the class and its getters.
    return
        [&world, member](const SimObject& self) { return world.deviceValue(self.tag(), member); };
}

} // namespace

std::shared_ptr<SimClass>
SidecarDeviceObjects::makeClass(SidecarWorld& world,
                                const std::shared_ptr<SidecarDeviceObjects>& objects) {
    auto cls = std::make_shared<SimClass>("SidecarDevice");
    cls->addProperty("identifier", field(world, &SimSidecarDevice::identifier));
    cls->addProperty("name", field(world, &SimSidecarDevice::name));
    cls->addProperty("model", field(world, &SimSidecarDevice::model));
    cls->addProperty("isRealityDevice", field(world, &SimSidecarDevice::isRealityDevice));
    cls->addProperty("offersAdditionalDisplay",
                     field(world, &SimSidecarDevice::offersAdditionalDisplay));
    cls->addProperty("status", field(world, &SimSidecarDevice::status));
    cls->addClassMethod("allDevicesByForcingFetchFromRelay:",
                        [&world, objects](const platform::ObjCObjectRef&,
                                          const std::vector<platform::ObjCArgument>&) {
                            // The force argument is not looked at; the call is logged first, then
                            // the fetch runs, which may itself post a device change.
                            world.recordCall({"allDevicesByForcingFetchFromRelay:", std::nullopt});
                            return objects->array(world.fetchFromRelay());
                        });
    std::lock_guard lock(objects->mutex_);
    objects->deviceClass_ = cls;
    return cls;
}

platform::ObjCObjectRef SidecarDeviceObjects::object(SidecarWorld::DeviceKey device) {
    // Released after the lock: the agent may hold the last reference elsewhere, or not.
    std::vector<std::shared_ptr<SimObject>> forgotten;
    std::lock_guard lock(mutex_);
    const auto deviceClass = deviceClass_.lock();
    if (!deviceClass) {
        return nullptr;
    }
    // The entry starts out null and is filled below under the same lock, so other threads cannot
    // see it empty.
    auto [entry, added] = objects_.try_emplace(device);
    if (!added) {
        return entry->second;
    }
    entry->second = deviceClass->makeInstance(device);
    platform::ObjCObjectRef object = entry->second;
    // A forgotten device is never listed again, so its object is never asked for again; an
    // object still held elsewhere stays valid and reads nil from then on.
    if (objects_.size() >= sweepAt_) {
        // This takes the world's mutex while mutex_ is held, so code that holds the world's mutex
        // must not call into this class.
        for (auto it = objects_.begin(); it != objects_.end();) {
            if (it->first != device && !world_.remembers(it->first)) {
                forgotten.push_back(std::move(it->second));
                it = objects_.erase(it);
            } else {
                ++it;
            }
        }
        // With 20 objects left the next sweep comes at 40; with 6 left it comes at 16, not 12, so
        // small maps are not swept over and over.
        sweepAt_ = std::max<std::size_t>(16, 2 * objects_.size());
    }
    return object;
}

std::optional<SidecarWorld::DeviceKey>
SidecarDeviceObjects::key(const platform::ObjCObjectRef& object) {
    const auto* instance = exactCast<SimObject>(object.get());
    std::lock_guard lock(mutex_);
    // The null class is ruled out first, since an expired deviceClass_ locks to null and would
    // otherwise match an instance without a class.
    if (instance == nullptr || instance->objectClass() == nullptr ||
        instance->objectClass() != deviceClass_.lock()) {
        return std::nullopt;
    }
    return instance->tag();
}

ObjCValue SidecarDeviceObjects::array(const std::vector<SidecarWorld::DeviceKey>& devices) {
    ObjCValue::Array array;
    for (const auto device : devices) {
        array.elements.emplace_back(ObjCValue::Object{object(device)});
    }
    return array;
}

} // namespace halcyra::sim
