#include "SidecarCoreStandIn/SidecarDisplayManagerClass.h"

#include "SidecarCoreStandIn/SidecarDeviceClass.h"
#include "SimulatedMac/SimClass.h"
#include "SimulatedMac/SimObject.h"

#include <mutex>

namespace halcyra::sim {

using platform::ObjCArgument;
using platform::ObjCObjectRef;
using platform::ObjCValue;

namespace {

using Arguments = std::vector<ObjCArgument>;

// A device list of the world as the manager property of that name.
platform::ObjCImplementation
listProperty(const char* selector,
             std::vector<SidecarWorld::DeviceKey> (SidecarWorld::*list)() const) {
    return [selector, list](const ObjCObjectRef&, const Arguments&) {
        auto& world = SidecarWorld::shared();
        world.recordCall({selector, std::nullopt});
        return deviceArray((world.*list)());
    };
}

// connectToDevice:completion: and disconnectFromDevice:completion:. The completion gets nil on
// success, else an error.
platform::ObjCImplementation deviceCall(const char* selector, bool connecting) {
    return [selector, connecting](const ObjCObjectRef&, const Arguments& arguments) {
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
        auto& world = SidecarWorld::shared();
        // Key 0 is never handed out, so anything that is not a device fails as out of range.
        const auto key = deviceKey(device);
        world.recordCall({selector, key});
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
        return ObjCValue{};
    };
}

} // namespace

std::shared_ptr<SimClass> makeSidecarDisplayManagerClass() {
    auto cls = std::make_shared<SimClass>("SidecarDisplayManager");
    std::weak_ptr<SimClass> weakClass = cls;
    cls->addClassMethod("sharedManager", [weakClass](const ObjCObjectRef&, const Arguments&) {
        SidecarWorld::shared().recordCall({"sharedManager", std::nullopt});
        static std::once_flag once;
        static ObjCObjectRef* manager = nullptr;
        std::call_once(once, [&] {
            // Never destroyed, like the framework's singleton.
            manager = new ObjCObjectRef(weakClass.lock()->makeInstance());
        });
        return ObjCValue{ObjCValue::Object{*manager}};
    });
    cls->addInstanceMethod("devices", listProperty("devices", &SidecarWorld::knownDevices));
    cls->addInstanceMethod("connectedDevices",
                           listProperty("connectedDevices", &SidecarWorld::connectedDevices));
    cls->addInstanceMethod("recentDevices",
                           listProperty("recentDevices", &SidecarWorld::recentDevices));
    cls->addInstanceMethod("connectToDevice:completion:",
                           deviceCall("connectToDevice:completion:", true));
    cls->addInstanceMethod("disconnectFromDevice:completion:",
                           deviceCall("disconnectFromDevice:completion:", false));
    return cls;
}

} // namespace halcyra::sim
