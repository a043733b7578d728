#include "SidecarCoreStandIn/SidecarDeviceClass.h"

#include "SimulatedMac/ExactCast.h"
#include "SimulatedMac/SimClass.h"
#include "SimulatedMac/SimObject.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace halcyra::sim {

using platform::ObjCValue;

namespace {

struct DeviceObjects {
    std::mutex mutex;
    std::shared_ptr<SimClass> deviceClass;
    std::map<SidecarWorld::DeviceKey, std::shared_ptr<SimObject>> objects;
    // The map is swept for devices the world forgot whenever it reaches this size, which then
    // becomes twice what is left: amortized, the sweep costs little per new object.
    std::size_t sweepAt = 16;
};

DeviceObjects& deviceObjects() {
    // Never destroyed: the agent may hold device objects until the process ends.
    static auto* objects = new DeviceObjects();
    return *objects;
}

// A getter reading one field of the device live from the world; nil once the world forgot it.
SimClass::Getter field(ObjCValue SimSidecarDevice::*member) {
    return [member](const SimObject& self) {
        return SidecarWorld::shared().deviceValue(self.tag(), member);
    };
}

} // namespace

std::shared_ptr<SimClass> makeSidecarDeviceClass() {
    auto cls = std::make_shared<SimClass>("SidecarDevice");
    cls->addProperty("identifier", field(&SimSidecarDevice::identifier));
    cls->addProperty("name", field(&SimSidecarDevice::name));
    cls->addProperty("model", field(&SimSidecarDevice::model));
    cls->addProperty("isRealityDevice", field(&SimSidecarDevice::isRealityDevice));
    cls->addProperty("offersAdditionalDisplay", field(&SimSidecarDevice::offersAdditionalDisplay));
    cls->addProperty("status", field(&SimSidecarDevice::status));
    cls->addClassMethod(
        "allDevicesByForcingFetchFromRelay:",
        [](const platform::ObjCObjectRef&, const std::vector<platform::ObjCArgument>&) {
            auto& world = SidecarWorld::shared();
            world.recordCall({"allDevicesByForcingFetchFromRelay:", std::nullopt});
            return deviceArray(world.fetchFromRelay());
        });
    auto& objects = deviceObjects();
    std::lock_guard lock(objects.mutex);
    objects.deviceClass = cls;
    return cls;
}

platform::ObjCObjectRef deviceObject(SidecarWorld::DeviceKey device) {
    auto& objects = deviceObjects();
    // Released after the lock: the agent may hold the last reference elsewhere, or not.
    std::vector<std::shared_ptr<SimObject>> forgotten;
    std::lock_guard lock(objects.mutex);
    auto [entry, added] = objects.objects.try_emplace(device);
    if (!added) {
        return entry->second;
    }
    entry->second = objects.deviceClass->makeInstance(device);
    platform::ObjCObjectRef object = entry->second;
    // A forgotten device is never listed again, so its object is never asked for again; an
    // object still held elsewhere stays valid and reads nil from then on.
    if (objects.objects.size() >= objects.sweepAt) {
        const auto& world = SidecarWorld::shared();
        for (auto it = objects.objects.begin(); it != objects.objects.end();) {
            if (it->first != device && !world.remembers(it->first)) {
                forgotten.push_back(std::move(it->second));
                it = objects.objects.erase(it);
            } else {
                ++it;
            }
        }
        objects.sweepAt = std::max<std::size_t>(16, 2 * objects.objects.size());
    }
    return object;
}

std::optional<SidecarWorld::DeviceKey> deviceKey(const platform::ObjCObjectRef& object) {
    const auto* instance = exactCast<SimObject>(object.get());
    auto& objects = deviceObjects();
    std::lock_guard lock(objects.mutex);
    if (instance == nullptr || instance->objectClass() != objects.deviceClass) {
        return std::nullopt;
    }
    return instance->tag();
}

ObjCValue deviceArray(const std::vector<SidecarWorld::DeviceKey>& devices) {
    ObjCValue::Array array;
    for (const auto device : devices) {
        array.elements.emplace_back(ObjCValue::Object{deviceObject(device)});
    }
    return array;
}

} // namespace halcyra::sim
