/*
 * Builds the simulated SidecarDisplayManager class, whose methods pass the agent's messages on to
 * the world. The device lists go out as arrays of device objects, and connect and disconnect turn
 * a device object back into its key and wrap the caller's block as a completion. Calls are logged
 * in the world before they are carried out. The method closures share the device objects and hold
 * the world by reference, so the world must outlive the class.
 */
#include "SidecarCoreStandIn/SidecarDisplayManagerClass.h"

#include "SidecarCoreStandIn/SidecarDeviceClass.h"
#include "SimulatedMac/SimClass.h"
#include "SimulatedMac/SimObject.h"

#include <mutex>
#include <utility>

namespace halcyra::sim {

using platform::ObjCArgument;
using platform::ObjCObjectRef;
using platform::ObjCValue;

namespace {

using Arguments = std::vector<ObjCArgument>;

// A device list of the world as the manager property of that name.
platform::ObjCImplementation
listProperty(SidecarWorld& world, const std::shared_ptr<SidecarDeviceObjects>& objects,
             const char* selector,
             std::vector<SidecarWorld::DeviceKey> (SidecarWorld::*list)() const) {
    // The selector is kept as a bare pointer, so callers must pass text that lives as long as the
    // class, such as a literal.
    return [&world, objects, selector, list](const ObjCObjectRef&, const Arguments&) {
        world.recordCall({selector, std::nullopt});
        return objects->array((world.*list)());
    };
}

// connectToDevice:completion: and disconnectFromDevice:completion:. The completion gets nil on
// success, else an error.
platform::ObjCImplementation deviceCall(SidecarWorld& world,
                                        const std::shared_ptr<SidecarDeviceObjects>& objects,
                                        const char* selector, bool connecting) {
    // A missing argument, or one of another kind, leaves the device null or the block empty
    // instead of failing here; the request still reaches the world.
    return
        [&world, objects, selector, connecting](const ObjCObjectRef&, const Arguments& arguments) {
            ObjCObjectRef device;
            platform::ObjCBlock block;
            if (!arguments.empty()) {
                if (const auto* object = std::get_if<ObjCObjectRef>(&arguments[0])) {
                    device = *object;
                }
            }
            if (arguments.size() > 1) {
                if (const auto* given = std::get_if<platform::ObjCBlock>(&arguments[1])) {
                    block = *given;
                }
            }
            // Key 0 is never handed out, so anything that is not a device fails as out of range.
            const auto key = objects->key(device);
            // For something that is not a device, the log entry has no key, whereas the world is
            // handed key 0.
            world.recordCall({selector, key});
            // The block is captured by value because the completion may run long after this
            // message has returned, and with CompleteTwice it runs two times.
            auto completion = [block](const std::optional<std::string>& errorText) {
                if (!block) {
                    return;
                }
                if (errorText) {
                    block(ObjCValue::Error{*errorText});
                } else {
                    block(ObjCValue{});
                }
            };
            if (connecting) {
                world.connect(key.value_or(0), completion);
            } else {
                world.disconnect(key.value_or(0), completion);
            }
            // Nil comes back whatever the outcome, which travels through the block alone.
            // Depending on the behaviour set in the world, the block may already have run by now.
            return ObjCValue{};
        };
}

} // namespace

std::shared_ptr<SimClass>
makeSidecarDisplayManagerClass(SidecarWorld& world,
                               const std::shared_ptr<SidecarDeviceObjects>& objects) {
    auto cls = std::make_shared<SimClass>("SidecarDisplayManager");
    // The class owns its method closures, so a strong reference from sharedManager's closure would
    // form a cycle and the class would not be freed.
    std::weak_ptr<SimClass> weakClass = cls;
    // One manager per world, made on first use, like the framework's singleton.
    auto manager = std::make_shared<std::pair<std::once_flag, ObjCObjectRef>>();
    cls->addClassMethod("sharedManager",
                        [&world, weakClass, manager](const ObjCObjectRef&, const Arguments&) {
                            world.recordCall({"sharedManager", std::nullopt});
                            // Threads that ask at the same time wait for the one creation and get
                            // the same object. The flag and the object sit behind a shared pointer
                            // because a once_flag can be neither copied nor moved into the
                            // closure.
                            std::call_once(manager->first, [&] {
                                if (auto managerClass = weakClass.lock()) {
                                    manager->second = managerClass->makeInstance();
                                }
                            });
                            return ObjCValue{ObjCValue::Object{manager->second}};
                        });
    cls->addInstanceMethod("devices",
                           listProperty(world, objects, "devices", &SidecarWorld::knownDevices));
    cls->addInstanceMethod("connectedDevices", listProperty(world, objects, "connectedDevices",
                                                            &SidecarWorld::connectedDevices));
    cls->addInstanceMethod("recentDevices", listProperty(world, objects, "recentDevices",
                                                         &SidecarWorld::recentDevices));
    cls->addInstanceMethod("connectToDevice:completion:",
                           deviceCall(world, objects, "connectToDevice:completion:", true));
    cls->addInstanceMethod("disconnectFromDevice:completion:",
                           deviceCall(world, objects, "disconnectFromDevice:completion:", false));
    return cls;
}

} // namespace halcyra::sim
