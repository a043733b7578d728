#pragma once

#include "Platform/ObjCRuntime.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace halcyra::sim {

class SimObject;
class SimClass;

// The class of a class: its instance methods are the class's class methods, as on the real
// runtime, so a message to a class object finds them by the same lookup as for any object.
class SimMetaclass final : public platform::ObjCObject {
public:
    explicit SimMetaclass(const SimClass& cls) : class_(cls) {}
    const SimClass& instanceClass() const { return class_; }

private:
    const SimClass& class_;
};

// A class of the simulated runtime: instance and class methods by selector, keys readable by
// key-value coding. Safe to extend from any thread, also after registration.
class SimClass final : public platform::ObjCObject, public std::enable_shared_from_this<SimClass> {
public:
    using Getter = std::function<platform::ObjCValue(const SimObject& self)>;

    explicit SimClass(std::string name);

    const std::string& name() const { return name_; }

    void addInstanceMethod(const std::string& selector, platform::ObjCImplementation method);
    void addClassMethod(const std::string& selector, platform::ObjCImplementation method);
    // A property: readable by key and answered by a getter method of the same name. Without a
    // getter function it reads the object's value bag.
    void addProperty(const std::string& key, Getter getter = {});
    // Readable by key only, like an instance variable without a getter method.
    void addReadableKey(const std::string& key, Getter getter = {});
    // Instances (or, with `classSide`, the class) answer respondsToSelector: YES without having
    // a method, like an object that forwards the message.
    void addRespondedSelector(const std::string& selector, bool classSide = false);
    // Instances (or the class) answer respondsToSelector: NO although the method is there, like
    // an object overriding respondsToSelector:.
    void addRefusedSelector(const std::string& selector, bool classSide = false);

    std::shared_ptr<SimObject> makeInstance(std::uint64_t tag = 0);
    // The one metaclass of this class; it lives as long as the class.
    const std::shared_ptr<SimMetaclass>& metaclass() const { return metaclass_; }

    bool instancesRespondTo(const std::string& selector) const;
    bool respondsToClassSelector(const std::string& selector) const;
    platform::ObjCImplementation instanceMethod(const std::string& selector) const;
    platform::ObjCImplementation classMethod(const std::string& selector) const;
    // The getter for a readable key, or null; shared, so reading a key copies no captures.
    std::shared_ptr<const Getter> readableKey(const std::string& key) const;

private:
    static Getter bagGetter(const std::string& key);

    const std::string name_;
    const std::shared_ptr<SimMetaclass> metaclass_;
    mutable std::mutex mutex_;
    // Shared, so handing out a method copies a pointer rather than its captures.
    using Method = std::shared_ptr<const platform::ObjCImplementation>;
    static platform::ObjCImplementation handOut(const Method& method);
    std::unordered_map<std::string, Method> instanceMethods_;
    std::unordered_map<std::string, Method> classMethods_;
    std::unordered_map<std::string, std::shared_ptr<const Getter>> readableKeys_;
    std::unordered_set<std::string> respondedInstanceSelectors_;
    std::unordered_set<std::string> respondedClassSelectors_;
    std::unordered_set<std::string> refusedInstanceSelectors_;
    std::unordered_set<std::string> refusedClassSelectors_;
};

} // namespace halcyra::sim
