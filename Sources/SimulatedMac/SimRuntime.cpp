/*
 * Answers class lookups, selector queries and keyed reads by working out which simulated kind an
 * object reference holds and forwarding to its SimClass. A null from the cast helpers means the
 * object is of another kind, and a query that matches no kind ends in false, nil or an empty
 * implementation. The mutex guards just the name map and is released before a found class is used.
 */
#include "SimulatedMac/SimRuntime.h"

#include "SimulatedMac/ExactCast.h"
#include "SimulatedMac/SimClass.h"
#include "SimulatedMac/SimObject.h"

namespace halcyra::sim {

namespace {

const SimClass* asClass(const platform::ObjCObjectRef& object) {
    return exactCast<SimClass>(object.get());
}

const SimObject* asInstance(const platform::ObjCObjectRef& object) {
    return exactCast<SimObject>(object.get());
}

} // namespace

bool SimRuntime::registerClass(const std::shared_ptr<SimClass>& cls) {
    if (!cls) {
        return false;
    }
    std::lock_guard lock(mutex_);
    // emplace keeps an entry that is already there, so a duplicate name reports false without
    // replacing the class that earlier lookups may have handed out.
    return classes_.emplace(cls->name(), cls).second;
}

std::shared_ptr<SimClass> SimRuntime::findClass(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = classes_.find(name);
    return found == classes_.end() ? nullptr : found->second;
}

platform::ObjCObjectRef SimRuntime::lookUpClass(const std::string& name) {
    return findClass(name);
}

bool SimRuntime::respondsToSelector(const platform::ObjCObjectRef& receiver,
                                    const std::string& selector) {
    if (const auto* cls = asClass(receiver)) {
        return cls->respondsToClassSelector(selector);
    }
    if (const auto* object = asInstance(receiver); object != nullptr && object->objectClass()) {
        return object->objectClass()->instancesRespondTo(selector);
    }
    return false;
}

platform::ObjCObjectRef SimRuntime::classOf(const platform::ObjCObjectRef& object) {
    if (const auto* instance = asInstance(object)) {
        return instance->objectClass();
    }
    if (const auto* cls = asClass(object)) {
        return cls->metaclass();
    }
    return nullptr;
}

platform::ObjCImplementation
SimRuntime::instanceMethodImplementation(const platform::ObjCObjectRef& cls,
                                         const std::string& selector) {
    // classOf turns a class into its metaclass, so the metaclass has to find its instance methods
    // among the class methods of the class it stands for.
    if (const auto* meta = exactCast<SimMetaclass>(cls.get())) {
        return meta->instanceClass().classMethod(selector);
    }
    const auto* simClass = asClass(cls);
    return simClass != nullptr ? simClass->instanceMethod(selector)
                               : platform::ObjCImplementation{};
}

platform::ObjCImplementation
SimRuntime::classMethodImplementation(const platform::ObjCObjectRef& cls,
                                      const std::string& selector) {
    const auto* simClass = asClass(cls);
    return simClass != nullptr ? simClass->classMethod(selector) : platform::ObjCImplementation{};
}

platform::ObjCValue SimRuntime::valueForKey(const platform::ObjCObjectRef& object,
                                            const std::string& key) {
    if (const auto* instance = asInstance(object); instance != nullptr && instance->objectClass()) {
        // A getter found for the key runs at once on the instance, and a nil it returns is not
        // counted. The count below is for reads that had no getter to call, including those on a
        // class, on nil or on an instance without a class.
        if (const auto getter = instance->objectClass()->readableKey(key)) {
            return (*getter)(*instance);
        }
    }
    ++undefinedKeyReads_;
    return {};
}

} // namespace halcyra::sim
