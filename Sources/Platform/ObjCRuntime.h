#pragma once

#include "Platform/ObjCValue.h"

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace halcyra::platform {

// A block the framework calls back with one argument (nil or an error, for completions). It may
// be called on any thread, later or inside the call it was handed to, and any number of times.
using ObjCBlock = std::function<void(const ObjCValue& argument)>;

// One argument of a message: an object (nil allowed), a BOOL or a block.
using ObjCArgument = std::variant<ObjCObjectRef, bool, ObjCBlock>;

// A method implementation, called directly with its receiver (the class itself for a class
// method) and its arguments. A call that raises (an Objective-C exception, on the real runtime)
// returns an Error value with the exception's reason; the exception goes no further.
using ObjCImplementation =
    std::function<ObjCValue(const ObjCObjectRef& self, const std::vector<ObjCArgument>& arguments)>;

// The Objective-C runtime, reached only by class and selector names.
class ObjCRuntime {
public:
    virtual ~ObjCRuntime() = default;

    // The class registered under `name`, or nil.
    virtual ObjCObjectRef lookUpClass(const std::string& name) = 0;
    // What `receiver` answers to respondsToSelector: (a class answers for its class methods);
    // false for nil.
    virtual bool respondsToSelector(const ObjCObjectRef& receiver, const std::string& selector) = 0;
    // The class of an object, or nil.
    virtual ObjCObjectRef classOf(const ObjCObjectRef& object) = 0;
    // The implementation of an instance or class method of `cls`; empty when the class has no
    // such method or the method has no implementation.
    virtual ObjCImplementation instanceMethodImplementation(const ObjCObjectRef& cls,
                                                            const std::string& selector) = 0;
    virtual ObjCImplementation classMethodImplementation(const ObjCObjectRef& cls,
                                                         const std::string& selector) = 0;
    // Key-value coding read (valueForKey:). Callers check first that the object answers the
    // key's getter: an unknown key is a programming error on the real runtime.
    virtual ObjCValue valueForKey(const ObjCObjectRef& object, const std::string& key) = 0;
};

} // namespace halcyra::platform
