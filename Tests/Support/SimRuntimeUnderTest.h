/*
 * Runs tests against the simulated object runtime by forwarding the calls of the shared test
 * interface to the simulated world. The world is looked up again on every call that needs it, so
 * runtime, default center and counts come from whichever one is current then. A test builds a
 * class through the wrapper, registers it, and then makes instances and sets their values.
 */
#pragma once

#include "SimulatedMac/SimClass.h"
#include "SimulatedMac/SimDynamicLoader.h"
#include "SimulatedMac/SimNotificationCenter.h"
#include "SimulatedMac/SimObject.h"
#include "SimulatedMac/SimRuntime.h"
#include "SimulatedMac/SimulatedWorld.h"
#include "Support/RuntimeUnderTest.h"

#include <vector>

namespace halcyra::testsupport {

class SimTestClass final : public TestClass {
public:
    explicit SimTestClass(const std::string& name)
        : class_(std::make_shared<sim::SimClass>(name)) {}

    void addInstanceMethod(const std::string& selector,
                           platform::ObjCImplementation method) override {
        class_->addInstanceMethod(selector, std::move(method));
    }
    void addClassMethod(const std::string& selector, platform::ObjCImplementation method) override {
        class_->addClassMethod(selector, std::move(method));
    }
    void addProperty(const std::string& key, Getter getter) override {
        class_->addProperty(key, adapted(std::move(getter)));
    }
    void addReadableKey(const std::string& key, Getter getter) override {
        class_->addReadableKey(key, adapted(std::move(getter)));
    }
    void addRespondedSelector(const std::string& selector, bool classSide) override {
        class_->addRespondedSelector(selector, classSide);
    }
    void addRefusedSelector(const std::string& selector, bool classSide) override {
        class_->addRefusedSelector(selector, classSide);
    }
    bool registerClass() override {
        return sim::SimulatedWorld::current().runtime().registerClass(class_);
    }
    platform::ObjCObjectRef classObject() override { return class_; }
    platform::ObjCObjectRef makeInstance() override { return class_->makeInstance(); }
    void setValue(const platform::ObjCObjectRef& instance, const std::string& key,
                  platform::ObjCValue value) override {
        // A null instance, or one that is not a simulated object, makes the cast yield null, and
        // the value is dropped without an error.
        if (auto* object = dynamic_cast<sim::SimObject*>(instance.get())) {
            object->setValue(key, std::move(value));
        }
    }

private:
    static sim::SimClass::Getter adapted(Getter getter) {
        // An empty getter has to stay empty: wrapped in the lambda below it would look callable
        // and throw std::bad_function_call when read.
        if (!getter) {
            return {}; // the object's own values
        }
        // The object being read is ignored, so one getter answers for all instances of the class.
        return [getter = std::move(getter)](const sim::SimObject&) { return getter(); };
    }

    // The same class object that registerClass hands to the runtime and classObject returns, not a
    // copy.
    std::shared_ptr<sim::SimClass> class_;
};

// Leaves keepsClassesForTheProcess at false, so needsAProcessOfItsOwn depends on the framework's
// classes alone: with five cases to run and no SidecarDisplayManager registered, it is false.
class SimRuntimeUnderTest final : public RuntimeUnderTest {
public:
    platform::ObjCRuntime& runtime() override { return sim::SimulatedWorld::current().runtime(); }
    platform::DynamicLoader& dynamicLoader() override { return loader_; }
    std::unique_ptr<platform::DynamicLoader>
    dynamicLoaderUnder(const std::filesystem::path& root) override {
        return std::make_unique<sim::SimDynamicLoader>(root);
    }
    platform::NotificationCenter& defaultCenter() override {
        return sim::SimulatedWorld::current().defaultCenter();
    }
    std::size_t defaultCenterObserverCount(const std::string& name) override {
        return sim::SimulatedWorld::current().defaultCenter().observerCount(name);
    }
    std::unique_ptr<TestClass> makeClass(const std::string& name) override {
        return std::make_unique<SimTestClass>(name);
    }
    std::size_t undefinedKeyReads() override {
        return sim::SimulatedWorld::current().runtime().undefinedKeyReads();
    }

private:
    // A member because dynamicLoader returns a reference, which is valid only while this object
    // lives.
    sim::SimDynamicLoader loader_;
};

} // namespace halcyra::testsupport
