#include "SidecarCoreStandInObjC/SidecarDevice.h"

#include "MacPlatform/ObjCValueBridging.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <map>
#include <mutex>

using halcyra::sim::SidecarWorld;
using halcyra::sim::SimSidecarDevice;

namespace {

struct DeviceObjects {
    std::mutex mutex;
    std::map<SidecarWorld::DeviceKey, SidecarDevice*> objects;
};

DeviceObjects& deviceObjects() {
    // Never destroyed, and the objects never released: the agent may hold them to the end.
    static auto* objects = new DeviceObjects();
    return *objects;
}

} // namespace

@implementation SidecarDevice

+ (SidecarDevice*)deviceForWorldKey:(SidecarWorld::DeviceKey)key {
    auto& objects = deviceObjects();
    std::lock_guard lock(objects.mutex);
    SidecarDevice*& object = objects.objects[key];
    if (object == nil) {
        object = [[SidecarDevice alloc] init];
        object->worldKey_ = key;
    }
    return object;
}

+ (NSArray*)allDevicesByForcingFetchFromRelay:(BOOL)force {
    (void)force;
    auto& world = halcyra::sim::SimulatedWorld::current().sidecar();
    world.recordCall({"allDevicesByForcingFetchFromRelay:", std::nullopt});
    return halcyra::sim::standInDeviceArray(world.fetchFromRelay());
}

- (id)field:(halcyra::platform::ObjCValue SimSidecarDevice::*)member {
    const auto device = halcyra::sim::SimulatedWorld::current().sidecar().device(worldKey_);
    return device ? halcyra::platform::objectFromValue((*device).*member) : nil;
}

- (id)identifier {
    return [self field:&SimSidecarDevice::identifier];
}

- (id)name {
    return [self field:&SimSidecarDevice::name];
}

- (id)model {
    return [self field:&SimSidecarDevice::model];
}

- (id)isRealityDevice {
    return [self field:&SimSidecarDevice::isRealityDevice];
}

- (id)offersAdditionalDisplay {
    return [self field:&SimSidecarDevice::offersAdditionalDisplay];
}

- (id)status {
    return [self field:&SimSidecarDevice::status];
}

- (SidecarWorld::DeviceKey)worldKey {
    return worldKey_;
}

@end

namespace halcyra::sim {

NSArray* standInDeviceArray(const std::vector<SidecarWorld::DeviceKey>& devices) {
    NSMutableArray* array = [NSMutableArray arrayWithCapacity:devices.size()];
    for (const auto device : devices) {
        [array addObject:[SidecarDevice deviceForWorldKey:device]];
    }
    return array;
}

std::optional<SidecarWorld::DeviceKey> standInDeviceKey(id object) {
    if (object == nil || ![object isKindOfClass:[SidecarDevice class]]) {
        return std::nullopt;
    }
    return [static_cast<SidecarDevice*>(object) worldKey];
}

} // namespace halcyra::sim
