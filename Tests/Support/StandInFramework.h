#pragma once

// Loads the stand-in framework the way the agent does and offers a small way to send messages
// through the runtime port, for the tests of the runtime, the stand-in and the core.

#include "Platform/ObjCRuntime.h"
#include "SimulatedMac/SidecarWorld.h"
#include "SimulatedMac/SimDynamicLoader.h"
#include "SimulatedMac/SimRuntime.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halcyra::testsupport {

inline constexpr const char* sidecarCorePath =
    "/System/Library/PrivateFrameworks/SidecarCore.framework/SidecarCore";

// Sends a class message; nil when the class lacks the method.
inline platform::ObjCValue sendClass(const platform::ObjCObjectRef& cls,
                                     const std::string& selector,
                                     const std::vector<platform::ObjCArgument>& arguments = {}) {
    auto method = sim::SimulatedWorld::current().runtime().classMethodImplementation(cls, selector);
    return method ? method(cls, arguments) : platform::ObjCValue{};
}

// Sends an instance message; nil when the object's class lacks the method.
inline platform::ObjCValue send(const platform::ObjCObjectRef& object, const std::string& selector,
                                const std::vector<platform::ObjCArgument>& arguments = {}) {
    auto& runtime = sim::SimulatedWorld::current().runtime();
    auto method = runtime.instanceMethodImplementation(runtime.classOf(object), selector);
    return method ? method(object, arguments) : platform::ObjCValue{};
}

inline platform::ObjCObjectRef objectOf(const platform::ObjCValue& value) {
    const auto* object = value.as<platform::ObjCValue::Object>();
    return object != nullptr ? object->ref : nullptr;
}

// The stand-in framework loaded and its world emptied; the manager and device class at hand.
class StandInFramework : public ::testing::Test {
protected:
    void SetUp() override {
        handle = sim::SimDynamicLoader().openLazy(sidecarCorePath);
        ASSERT_NE(handle, nullptr) << "the build places the stand-in framework under the root";
        world.reset();
        deviceClass = runtime.lookUpClass("SidecarDevice");
        ASSERT_NE(deviceClass, nullptr);
        const auto managerClass = runtime.lookUpClass("SidecarDisplayManager");
        ASSERT_NE(managerClass, nullptr);
        manager = objectOf(sendClass(managerClass, "sharedManager"));
        ASSERT_NE(manager, nullptr);
        world.clearCalls();
    }

    void TearDown() override { world.reset(); }

    sim::SimRuntime& runtime = sim::SimulatedWorld::current().runtime();
    sim::SidecarWorld& world = sim::SimulatedWorld::current().sidecar();
    platform::DynamicLoader::Handle handle = nullptr;
    platform::ObjCObjectRef deviceClass;
    platform::ObjCObjectRef manager;
};

} // namespace halcyra::testsupport
