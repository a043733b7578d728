#include "SidecarCoreStandInObjC/SidecarDevice.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <Block.h>
#include <memory>

using halcyra::sim::SidecarWorld;

typedef void (^SidecarCompletion)(NSError* error);

// The framework's manager class, with its one shared manager.
@interface SidecarDisplayManager : NSObject
+ (SidecarDisplayManager*)sharedManager;
- (NSArray*)devices;
- (NSArray*)connectedDevices;
- (NSArray*)recentDevices;
- (void)connectToDevice:(id)device completion:(SidecarCompletion)completion;
- (void)disconnectFromDevice:(id)device completion:(SidecarCompletion)completion;
@end

namespace {

NSArray* listOf(const char* selector,
                std::vector<SidecarWorld::DeviceKey> (SidecarWorld::*list)() const) {
    auto& world = halcyra::sim::SimulatedWorld::current().sidecar();
    world.recordCall({selector, std::nullopt});
    return halcyra::sim::standInDeviceArray((world.*list)());
}

// The block, copied as a framework keeps one, called with nil or an error as the world reports.
SidecarWorld::Completion completionCalling(SidecarCompletion block) {
    if (block == nil) {
        return {};
    }
    auto held = std::shared_ptr<void>(_Block_copy((const void*)block),
                                      [](void* copied) { _Block_release(copied); });
    return [held](const std::optional<std::string>& errorText) {
        @autoreleasepool {
            NSError* error = nil;
            if (errorText) {
                NSDictionary* info = [NSDictionary
                    dictionaryWithObject:[NSString stringWithUTF8String:errorText->c_str()]
                                  forKey:NSLocalizedDescriptionKey];
                error = [NSError errorWithDomain:@"SidecarErrorDomain" code:1 userInfo:info];
            }
            ((SidecarCompletion)held.get())(error);
        }
    };
}

} // namespace

@implementation SidecarDisplayManager

+ (SidecarDisplayManager*)sharedManager {
    halcyra::sim::SimulatedWorld::current().sidecar().recordCall({"sharedManager", std::nullopt});
    // Never released, like the framework's singleton.
    static SidecarDisplayManager* manager = [[SidecarDisplayManager alloc] init];
    return manager;
}

- (NSArray*)devices {
    return listOf("devices", &SidecarWorld::knownDevices);
}

- (NSArray*)connectedDevices {
    return listOf("connectedDevices", &SidecarWorld::connectedDevices);
}

- (NSArray*)recentDevices {
    return listOf("recentDevices", &SidecarWorld::recentDevices);
}

- (void)connectToDevice:(id)device completion:(SidecarCompletion)completion {
    auto& world = halcyra::sim::SimulatedWorld::current().sidecar();
    const auto key = halcyra::sim::standInDeviceKey(device);
    world.recordCall({"connectToDevice:completion:", key});
    // Key 0 is never handed out, so anything that is not a device fails as out of range.
    world.connect(key.value_or(0), completionCalling(completion));
}

- (void)disconnectFromDevice:(id)device completion:(SidecarCompletion)completion {
    auto& world = halcyra::sim::SimulatedWorld::current().sidecar();
    const auto key = halcyra::sim::standInDeviceKey(device);
    world.recordCall({"disconnectFromDevice:completion:", key});
    world.disconnect(key.value_or(0), completionCalling(completion));
}

@end
