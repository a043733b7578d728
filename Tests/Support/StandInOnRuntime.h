#pragma once

// A test fixture run once per object runtime: the simulated one with the C++ stand-in
// framework, and the real Objective-C runtime with the Objective-C stand-in when the build has
// it. Instantiate a fixture derived from it with HALCYRA_INSTANTIATE_ON_RUNTIMES.

#include "Platform/Platform.h"
#include "SimulatedMac/SidecarWorld.h"
#include "SimulatedMac/SimulatedWorld.h"
#include "Support/RuntimeUnderTest.h"
#include "Support/SimRuntimeUnderTest.h"

#ifdef HALCYRA_WITH_OBJC
#include "MacPlatformTests/Support/ObjCRuntimeUnderTest.h"
#endif

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halcyra::testsupport {

enum class RuntimeKind { simulated, objectiveC };

inline std::vector<RuntimeKind> runtimesUnderTest() {
#ifdef HALCYRA_WITH_OBJC
    return {RuntimeKind::simulated, RuntimeKind::objectiveC};
#else
    return {RuntimeKind::simulated};
#endif
}

inline std::unique_ptr<RuntimeUnderTest> makeRuntimeUnderTest(RuntimeKind kind) {
#ifdef HALCYRA_WITH_OBJC
    if (kind == RuntimeKind::objectiveC) {
        return makeObjCRuntimeUnderTest();
    }
#endif
    (void)kind;
    return std::make_unique<SimRuntimeUnderTest>();
}

// `base` with the object runtime and default center of `under` and the given loader in place of
// its own.
inline platform::Platform overlayRuntime(RuntimeUnderTest& under, const platform::Platform& base,
                                         platform::DynamicLoader& loader) {
    return {under.runtime(),
            loader,
            base.notifyService,
            under.defaultCenter(),
            base.distributedCenter,
            base.workspaceCenter,
            base.screens,
            base.loginSession,
            base.powerAssertions,
            base.carbonEvents,
            base.keyboardLayouts,
            base.processLauncher,
            base.environment,
            base.userDefaults,
            base.application,
            base.statusBar,
            base.interfaceFactory,
            base.symbolImages,
            base.workspace,
            base.mainBundle,
            base.preferredLanguages,
            base.propertyLists,
            base.mainQueue,
            base.clock};
}

struct RuntimeKindName {
    std::string operator()(const ::testing::TestParamInfo<RuntimeKind>& info) const {
        return info.param == RuntimeKind::simulated ? "Simulated" : "ObjectiveC";
    }
};

class StandInOnRuntime : public ::testing::TestWithParam<RuntimeKind> {
public:
    static constexpr const char* sidecarCorePath =
        "/System/Library/PrivateFrameworks/SidecarCore.framework/SidecarCore";

protected:
    void SetUp() override {
        under_ = makeRuntimeUnderTest(GetParam());
        handle = under_->dynamicLoader().openLazy(sidecarCorePath);
        ASSERT_NE(handle, nullptr) << "the build places the stand-in framework under its root";
        world.reset();
        deviceClass = runtime().lookUpClass("SidecarDevice");
        ASSERT_NE(deviceClass, nullptr);
        const auto managerClass = runtime().lookUpClass("SidecarDisplayManager");
        ASSERT_NE(managerClass, nullptr);
        manager = objectOf(sendClass(managerClass, "sharedManager"));
        ASSERT_NE(manager, nullptr);
        world.clearCalls();
    }

    void TearDown() override { world.reset(); }

    RuntimeUnderTest& under() { return *under_; }
    platform::ObjCRuntime& runtime() { return under_->runtime(); }

    // A class of the test's own; the name is made unique per runtime kind by the caller's
    // process (each test runs in its own).
    std::unique_ptr<TestClass> makeClass(const std::string& name) {
        return under_->makeClass(name);
    }

    // Sends a message through the port; nil when the receiver lacks the method.
    platform::ObjCValue send(const platform::ObjCObjectRef& object, const std::string& selector,
                             const std::vector<platform::ObjCArgument>& arguments = {}) {
        auto method = runtime().instanceMethodImplementation(runtime().classOf(object), selector);
        return method ? method(object, arguments) : platform::ObjCValue{};
    }
    platform::ObjCValue sendClass(const platform::ObjCObjectRef& cls, const std::string& selector,
                                  const std::vector<platform::ObjCArgument>& arguments = {}) {
        auto method = runtime().classMethodImplementation(cls, selector);
        return method ? method(cls, arguments) : platform::ObjCValue{};
    }
    static platform::ObjCObjectRef objectOf(const platform::ObjCValue& value) {
        const auto* object = value.as<platform::ObjCValue::Object>();
        return object != nullptr ? object->ref : nullptr;
    }

    // `base` with this runtime's object runtime, loader and default center in place of its own,
    // for components that take the whole aggregate.
    platform::Platform overlay(const platform::Platform& base) {
        return overlayRuntime(*under_, base, under_->dynamicLoader());
    }

    sim::SidecarWorld& world = sim::SimulatedWorld::current().sidecar();
    platform::DynamicLoader::Handle handle = nullptr;
    platform::ObjCObjectRef deviceClass;
    platform::ObjCObjectRef manager;

private:
    std::unique_ptr<RuntimeUnderTest> under_;
};

} // namespace halcyra::testsupport

#define HALCYRA_INSTANTIATE_ON_RUNTIMES(Fixture)                                                   \
    INSTANTIATE_TEST_SUITE_P(Runtimes, Fixture,                                                    \
                             ::testing::ValuesIn(::halcyra::testsupport::runtimesUnderTest()),     \
                             ::halcyra::testsupport::RuntimeKindName{})
