#pragma once

#include "Platform/ObjCValue.h"
#include "SimulatedMac/SidecarWorld.h"

#include <memory>
#include <vector>

namespace halcyra::sim {

class SimClass;
// The framework's SidecarDevice class: one object per device of the world, handed out again
// for the same device, with its properties read live from the world.
std::shared_ptr<SimClass> makeSidecarDeviceClass();

// The device object for a world device (the class must be made first).
platform::ObjCObjectRef deviceObject(SidecarWorld::DeviceKey device);
// The world device behind an object, or none for anything that is not a device object.
std::optional<SidecarWorld::DeviceKey> deviceKey(const platform::ObjCObjectRef& object);
// An array of the device objects, in the given order.
platform::ObjCValue deviceArray(const std::vector<SidecarWorld::DeviceKey>& devices);

} // namespace halcyra::sim
