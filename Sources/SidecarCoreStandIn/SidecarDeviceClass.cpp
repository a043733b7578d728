#include "SidecarCoreStandIn/SidecarDeviceClass.h"

#include "SimulatedMac/SimClass.h"
#include "SimulatedMac/SimObject.h"

#include <map>
#include <mutex>

namespace halcyra::sim {

using platform::ObjCValue;

namespace {

struct DeviceObjects {
    std::mutex mutex;
    std::shared_ptr<SimClass> deviceClass;
    std::map<SidecarWorld::DeviceKey, std::shared_ptr<SimObject>> objects;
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
    std::lock_guard lock(objects.mutex);
    auto& object = objects.objects[device];
    if (!object) {
        object = objects.deviceClass->makeInstance(device);
    }
    return object;
}

std::optional<SidecarWorld::DeviceKey> deviceKey(const platform::ObjCObjectRef& object) {
    const auto* instance = dynamic_cast<const SimObject*>(object.get());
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
