#pragma once

#include "Platform/ObjCValue.h"
#include "SimulatedMac/SidecarWorld.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace halcyra::sim {

class SimClass;
class SimObject;

// The framework's device objects in one world: one object per device of the world, handed out
// again for the same device, with its properties read live from the world.
class SidecarDeviceObjects {
public:
    // The SidecarDevice class of `world`, whose methods use `objects`.
    static std::shared_ptr<SimClass>
    makeClass(SidecarWorld& world, const std::shared_ptr<SidecarDeviceObjects>& objects);

    explicit SidecarDeviceObjects(SidecarWorld& world) : world_(world) {}

    // The device object for a world device (the class must be made first).
    platform::ObjCObjectRef object(SidecarWorld::DeviceKey device);
    // The world device behind an object, or none for anything that is not a device object.
    std::optional<SidecarWorld::DeviceKey> key(const platform::ObjCObjectRef& object);
    // An array of the device objects, in the given order.
    platform::ObjCValue array(const std::vector<SidecarWorld::DeviceKey>& devices);

private:
    SidecarWorld& world_;
    std::mutex mutex_;
    // Weak: the class holds these objects through its methods.
    std::weak_ptr<SimClass> deviceClass_;
    std::map<SidecarWorld::DeviceKey, std::shared_ptr<SimObject>> objects_;
    // The map is swept for devices the world forgot whenever it reaches this size, which then
    // becomes twice what is left: amortized, the sweep costs little per new object.
    std::size_t sweepAt_ = 16;
};

} // namespace halcyra::sim
