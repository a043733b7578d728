#include "MacPlatformTests/Support/ObjCRuntimeUnderTest.h"

#include "MacPlatform/MacDynamicLoader.h"
#include "MacPlatform/MacNotificationCenter.h"
#include "MacPlatform/MacObjCRuntime.h"
#include "MacPlatform/ObjCObjectHandle.h"
#include "MacPlatform/ObjCValueBridging.h"
#include "MacPlatformTests/Support/FoundationForTests.h"

#import <Foundation/Foundation.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <objc/runtime.h>
#include <optional>
#include <set>
#include <string>

namespace halcyra::testsupport {

namespace {

using platform::ObjCArgument;
using platform::ObjCImplementation;
using platform::ObjCObjectHandle;
using platform::ObjCValue;

// What a test class does, by selector. Classes live as long as the process, and so does this.
struct Behaviour {
    std::map<std::string, ObjCImplementation> instanceMethods;
    std::map<std::string, ObjCImplementation> classMethods;
    std::map<std::string, TestClass::Getter> properties;
    std::map<std::string, TestClass::Getter> readableKeys;
    std::set<std::string> respondedInstance;
    std::set<std::string> respondedClass;
    std::set<std::string> refusedInstance;
    std::set<std::string> refusedClass;
    std::map<void*, std::map<std::string, ObjCValue>> values;
};

struct Behaviours {
    std::mutex mutex;
    std::map<Class, Behaviour> byClass;
    std::atomic<std::size_t> undefinedKeyReads{0};
};

Behaviours& behaviours() {
    static auto* all = new Behaviours();
    return *all;
}

// The class whose behaviour applies to a receiver: for a class object, that class itself.
Class behaviourClass(id self) {
    Class cls = object_getClass(self);
    return class_isMetaClass(cls) ? static_cast<Class>(self) : cls;
}

template <typename Body> auto withBehaviour(id self, Body body) {
    auto& all = behaviours();
    std::lock_guard lock(all.mutex);
    return body(all.byClass[behaviourClass(self)]);
}

ObjCImplementation methodFor(id self, SEL selector) {
    const bool classSide = class_isMetaClass(object_getClass(self));
    return withBehaviour(self, [&](Behaviour& behaviour) -> ObjCImplementation {
        auto& methods = classSide ? behaviour.classMethods : behaviour.instanceMethods;
        const auto found = methods.find(sel_getName(selector));
        return found == methods.end() ? ObjCImplementation{} : found->second;
    });
}

id call(id self, SEL selector, const std::vector<ObjCArgument>& arguments) {
    const auto method = methodFor(self, selector);
    if (!method) {
        return nil;
    }
    return platform::objectFromValue(method(ObjCObjectHandle::wrap(self), arguments));
}

id noArgument(id self, SEL selector) {
    return call(self, selector, {});
}

id flagArgument(id self, SEL selector, BOOL flag) {
    return call(self, selector, {flag != NO});
}

void objectAndBlock(id self, SEL selector, id object, id block) {
    call(self, selector, {ObjCObjectHandle::wrap(object), platform::callbackFromBlock(block)});
}

id property(id self, SEL selector) {
    const std::string key = sel_getName(selector);
    TestClass::Getter getter;
    ObjCValue stored;
    withBehaviour(self, [&](Behaviour& behaviour) {
        if (const auto found = behaviour.properties.find(key);
            found != behaviour.properties.end()) {
            getter = found->second;
        }
        const auto& bag = behaviour.values[self];
        if (const auto value = bag.find(key); value != bag.end()) {
            stored = value->second;
        }
        return 0;
    });
    // A getter function runs outside the lock: it may call back into the runtime.
    return platform::objectFromValue(getter ? getter() : stored);
}

// Keys readable without a getter arrive here from key-value coding; others are counted.
id valueForUndefinedKey(id self, SEL, NSString* key) {
    const std::string name = [key UTF8String];
    TestClass::Getter getter;
    bool readable = false;
    withBehaviour(self, [&](Behaviour& behaviour) {
        const auto found = behaviour.readableKeys.find(name);
        readable = found != behaviour.readableKeys.end();
        if (readable) {
            getter = found->second;
        }
        return 0;
    });
    if (!readable) {
        ++behaviours().undefinedKeyReads;
        return nil;
    }
    return getter ? platform::objectFromValue(getter()) : nil;
}

BOOL respondsToSelector(id self, SEL selector, SEL asked) {
    const bool classSide = class_isMetaClass(object_getClass(self));
    const std::string name = sel_getName(asked);
    const std::optional<bool> answer = withBehaviour(self, [&](Behaviour& behaviour) {
        if ((classSide ? behaviour.refusedClass : behaviour.refusedInstance).count(name) != 0) {
            return std::optional<bool>(false);
        }
        if ((classSide ? behaviour.respondedClass : behaviour.respondedInstance).count(name) != 0) {
            return std::optional<bool>(true);
        }
        return std::optional<bool>();
    });
    if (answer) {
        return *answer ? YES : NO;
    }
    // Otherwise what NSObject says.
    Method inherited = classSide ? class_getClassMethod([NSObject class], selector)
                                 : class_getInstanceMethod([NSObject class], selector);
    using Responds = BOOL (*)(id, SEL, SEL);
    return reinterpret_cast<Responds>(method_getImplementation(inherited))(self, selector, asked);
}

// The trampoline and encoding for a selector, by its number of arguments. BOOL is encoded as
// the compiler encodes it: "C" here, "c" on Intel Macs, "B" on Apple silicon.
std::pair<IMP, std::string> methodShape(const std::string& selector) {
    switch (std::count(selector.begin(), selector.end(), ':')) {
    case 0:
        return {reinterpret_cast<IMP>(noArgument), "@@:"};
    case 1:
        return {
            reinterpret_cast<IMP>(flagArgument), std::string("@@:") + @encode(BOOL)
        };
    default:
        return {reinterpret_cast<IMP>(objectAndBlock), "v@:@@?"};
    }
}

const std::string respondsToSelectorTypes = std::string(@encode(BOOL)) + "@::";

class ObjCTestClass final : public TestClass {
public:
    explicit ObjCTestClass(const std::string& name)
        : class_(objc_allocateClassPair([NSObject class], name.c_str(), 0)) {
        if (class_ == Nil) {
            return; // the name is taken; registerClass says so
        }
        class_addMethod(class_, @selector(respondsToSelector:),
                        reinterpret_cast<IMP>(respondsToSelector), respondsToSelectorTypes.c_str());
        class_addMethod(object_getClass(class_), @selector(respondsToSelector:),
                        reinterpret_cast<IMP>(respondsToSelector), respondsToSelectorTypes.c_str());
        class_addMethod(class_, @selector(valueForUndefinedKey:),
                        reinterpret_cast<IMP>(valueForUndefinedKey), "@@:@");
        withBehaviour(class_, [](Behaviour&) { return 0; });
    }

    ~ObjCTestClass() override {
        @autoreleasepool {
            for (id instance : instances_) {
                [instance release];
            }
        }
    }

    void addInstanceMethod(const std::string& selector, ObjCImplementation method) override {
        add(selector, std::move(method), false);
    }
    void addClassMethod(const std::string& selector, ObjCImplementation method) override {
        add(selector, std::move(method), true);
    }
    void addProperty(const std::string& key, Getter getter) override {
        edit([&](Behaviour& behaviour) { behaviour.properties[key] = std::move(getter); });
        class_addMethod(class_, sel_registerName(key.c_str()), reinterpret_cast<IMP>(property),
                        "@@:");
    }
    void addReadableKey(const std::string& key, Getter getter) override {
        edit([&](Behaviour& behaviour) {
            behaviour.readableKeys[key] = getter ? std::move(getter) : Getter{};
        });
    }
    void addRespondedSelector(const std::string& selector, bool classSide) override {
        edit([&](Behaviour& behaviour) {
            (classSide ? behaviour.respondedClass : behaviour.respondedInstance).insert(selector);
        });
    }
    void addRefusedSelector(const std::string& selector, bool classSide) override {
        edit([&](Behaviour& behaviour) {
            (classSide ? behaviour.refusedClass : behaviour.refusedInstance).insert(selector);
        });
    }
    bool registerClass() override {
        if (class_ == Nil || registered_) {
            return false;
        }
        objc_registerClassPair(class_);
        registered_ = true;
        return true;
    }
    platform::ObjCObjectRef classObject() override { return ObjCObjectHandle::wrap(class_); }
    platform::ObjCObjectRef makeInstance() override {
        if (!registered_) {
            return nullptr; // messaging a class still being built crashes in the runtime
        }
        @autoreleasepool {
            id instance = [[static_cast<id>(class_) alloc] init];
            instances_.push_back(instance);
            return ObjCObjectHandle::wrap(instance);
        }
    }
    void setValue(const platform::ObjCObjectRef& instance, const std::string& key,
                  ObjCValue value) override {
        void* object = ObjCObjectHandle::unwrap(instance);
        edit([&](Behaviour& behaviour) { behaviour.values[object][key] = std::move(value); });
    }

private:
    template <typename Change> void edit(Change change) {
        withBehaviour(class_, [&](Behaviour& behaviour) {
            change(behaviour);
            return 0;
        });
    }

    void add(const std::string& selector, ObjCImplementation method, bool classSide) {
        if (!method) {
            // This runtime has no method without an implementation: the closest real shape is
            // a class that claims the selector and has nothing behind it.
            addRespondedSelector(selector, classSide);
            return;
        }
        edit([&](Behaviour& behaviour) {
            (classSide ? behaviour.classMethods : behaviour.instanceMethods)[selector] =
                std::move(method);
        });
        const auto [implementation, types] = methodShape(selector);
        class_addMethod(classSide ? object_getClass(class_) : class_,
                        sel_registerName(selector.c_str()), implementation, types.c_str());
    }

    Class class_;
    bool registered_ = false;
    std::vector<id> instances_;
};

class ObjCRuntimeUnderTest final : public RuntimeUnderTest {
public:
    bool keepsClassesForTheProcess() const override { return true; }
    platform::ObjCRuntime& runtime() override { return runtime_; }
    platform::DynamicLoader& dynamicLoader() override { return loader_; }
    std::unique_ptr<platform::DynamicLoader>
    dynamicLoaderUnder(const std::filesystem::path& root) override {
        return std::make_unique<platform::MacDynamicLoader>(root);
    }
    platform::NotificationCenter& defaultCenter() override {
        return platform::MacNotificationCenter::defaultCenter();
    }
    std::size_t defaultCenterObserverCount(const std::string& name) override {
        return platform::MacNotificationCenter::defaultCenter().observerCount(name);
    }
    std::unique_ptr<TestClass> makeClass(const std::string& name) override {
        return std::make_unique<ObjCTestClass>(name);
    }
    std::size_t undefinedKeyReads() override {
        return behaviours().undefinedKeyReads.load() + runtime_.raisedKeyReads();
    }

private:
    platform::MacObjCRuntime runtime_;
    platform::MacDynamicLoader loader_{HALCYRA_SIM_ROOT_OBJC};
};

} // namespace

std::unique_ptr<RuntimeUnderTest> makeObjCRuntimeUnderTest() {
    prepareFoundationForTests();
    return std::make_unique<ObjCRuntimeUnderTest>();
}

} // namespace halcyra::testsupport
