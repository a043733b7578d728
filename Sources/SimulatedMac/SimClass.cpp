/*
 * Holds the method and key tables of one simulated class and answers lookups from them. Methods
 * and getters are stored behind shared pointers, so a lookup takes its own reference under the
 * lock and the caller invokes the function after the lock is released. Adding an entry under an
 * existing name replaces it for later lookups, while functions already handed out go on using the
 * old one. The sets of responded and refused selectors change only the answers to the respond
 * queries, not what the method lookups return.
 */
#include "SimulatedMac/SimClass.h"

#include "SimulatedMac/ExactCast.h"
#include "SimulatedMac/SimObject.h"

namespace halcyra::sim {

SimClass::SimClass(std::string name)
    : name_(std::move(name)), metaclass_(std::make_shared<SimMetaclass>(*this)) {}

void SimClass::addInstanceMethod(const std::string& selector, platform::ObjCImplementation method) {
    std::lock_guard lock(mutex_);
    instanceMethods_[selector] =
        std::make_shared<const platform::ObjCImplementation>(std::move(method));
}

void SimClass::addClassMethod(const std::string& selector, platform::ObjCImplementation method) {
    std::lock_guard lock(mutex_);
    classMethods_[selector] =
        std::make_shared<const platform::ObjCImplementation>(std::move(method));
}

platform::ObjCImplementation SimClass::handOut(const Method& method) {
    // A method without an implementation stays one.
    if (!method || !*method) {
        return {};
    }
    // The captured pointer keeps this implementation alive even if the class replaces the method
    // before the call.
    return [method](const platform::ObjCObjectRef& self,
                    const std::vector<platform::ObjCArgument>& arguments) {
        return (*method)(self, arguments);
    };
}

SimClass::Getter SimClass::bagGetter(const std::string& key) {
    return [key](const SimObject& self) { return self.value(key); };
}

void SimClass::addProperty(const std::string& key, Getter getter) {
    if (!getter) {
        getter = bagGetter(key);
    }
    // The getter method reads through the same function as key-value coding does.
    auto shared = std::make_shared<const Getter>(std::move(getter));
    platform::ObjCImplementation method =
        [shared](const platform::ObjCObjectRef& self,
                 const std::vector<platform::ObjCArgument>&) -> platform::ObjCValue {
        // When the receiver does not cast to a SimObject, the method answers a default value
        // instead of running the getter.
        const auto* object = exactCast<SimObject>(self.get());
        return object != nullptr ? (*shared)(*object) : platform::ObjCValue{};
    };
    // Both tables change under one lock, so no other thread finds the key readable while the
    // getter method is still missing.
    std::lock_guard lock(mutex_);
    readableKeys_[key] = std::move(shared);
    instanceMethods_[key] = std::make_shared<const platform::ObjCImplementation>(std::move(method));
}

// Unlike addProperty(), this leaves the instance methods alone, so the key alone does not make
// instances respond to a selector of that name.
void SimClass::addReadableKey(const std::string& key, Getter getter) {
    if (!getter) {
        getter = bagGetter(key);
    }
    auto shared = std::make_shared<const Getter>(std::move(getter));
    std::lock_guard lock(mutex_);
    readableKeys_[key] = std::move(shared);
}

void SimClass::addRespondedSelector(const std::string& selector, bool classSide) {
    std::lock_guard lock(mutex_);
    (classSide ? respondedClassSelectors_ : respondedInstanceSelectors_).insert(selector);
}

void SimClass::addRefusedSelector(const std::string& selector, bool classSide) {
    std::lock_guard lock(mutex_);
    (classSide ? refusedClassSelectors_ : refusedInstanceSelectors_).insert(selector);
}

// shared_from_this() needs the class itself to be owned by a shared_ptr; on a class created any
// other way it throws.
std::shared_ptr<SimObject> SimClass::makeInstance(std::uint64_t tag) {
    return std::make_shared<SimObject>(shared_from_this(), tag);
}

bool SimClass::instancesRespondTo(const std::string& selector) const {
    std::lock_guard lock(mutex_);
    // A refusal wins over both a real method and a responded selector, yet instanceMethod() still
    // returns the method.
    if (refusedInstanceSelectors_.count(selector) != 0) {
        return false;
    }
    return instanceMethods_.count(selector) != 0 ||
           respondedInstanceSelectors_.count(selector) != 0;
}

bool SimClass::respondsToClassSelector(const std::string& selector) const {
    std::lock_guard lock(mutex_);
    if (refusedClassSelectors_.count(selector) != 0) {
        return false;
    }
    return classMethods_.count(selector) != 0 || respondedClassSelectors_.count(selector) != 0;
}

platform::ObjCImplementation SimClass::instanceMethod(const std::string& selector) const {
    std::lock_guard lock(mutex_);
    const auto found = instanceMethods_.find(selector);
    return found == instanceMethods_.end() ? platform::ObjCImplementation{}
                                           : handOut(found->second);
}

platform::ObjCImplementation SimClass::classMethod(const std::string& selector) const {
    std::lock_guard lock(mutex_);
    const auto found = classMethods_.find(selector);
    return found == classMethods_.end() ? platform::ObjCImplementation{} : handOut(found->second);
}

std::shared_ptr<const SimClass::Getter> SimClass::readableKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = readableKeys_.find(key);
    return found == readableKeys_.end() ? nullptr : found->second;
}

} // namespace halcyra::sim
