#pragma once

#include "SimulatedMac/SidecarWorld.h"

#import <Foundation/Foundation.h>
#include <optional>
#include <vector>

// The framework's device class: one object per device of the world, handed out again for the
// same device and never freed, with every property read live from the world as a raw object
// (so a device can carry odd values, as the world allows).
@interface SidecarDevice : NSObject {
    halcyra::sim::SidecarWorld::DeviceKey worldKey_;
}
+ (SidecarDevice*)deviceForWorldKey:(halcyra::sim::SidecarWorld::DeviceKey)key;
+ (NSArray*)allDevicesByForcingFetchFromRelay:(BOOL)force;
- (id)identifier;
- (id)name;
- (id)model;
- (id)isRealityDevice;
- (id)offersAdditionalDisplay;
- (id)status;
@end

namespace halcyra::sim {

// The device objects for world devices, in order.
NSArray* standInDeviceArray(const std::vector<SidecarWorld::DeviceKey>& devices);
// The world device behind an object; none for anything that is not a device object.
std::optional<SidecarWorld::DeviceKey> standInDeviceKey(id object);

} // namespace halcyra::sim
