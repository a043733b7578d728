#pragma once

#include "Platform/ObjCRuntime.h"

#include <atomic>
#include <cstddef>

namespace halcyra::platform {

// The runtime port over the real Objective-C runtime (Apple's, or GCC's with GNUstep here).
//
// Methods are called straight through their implementation with the exact function type their
// type encoding gives, never through a message send, so a call reaches only a method the class
// really has. An implementation refuses (returns nil without calling) when the arguments do not
// fit the method's encoding, or when the method returns something other than an object, a
// number type or void; numbers come back boxed as KVC would box them. Every port call runs in
// its own autorelease pool, so it is safe on threads that have none; objects that leave it are
// retained by their handles. A key-value read that raises (an undefined key) reads as nil and is
// counted. Thread-safe.
class MacObjCRuntime final : public ObjCRuntime {
public:
    ObjCObjectRef lookUpClass(const std::string& name) override;
    bool respondsToSelector(const ObjCObjectRef& receiver, const std::string& selector) override;
    // The object's real class; for a class object, its metaclass, whose instance methods are
    // the class methods.
    ObjCObjectRef classOf(const ObjCObjectRef& object) override;
    ObjCImplementation instanceMethodImplementation(const ObjCObjectRef& cls,
                                                    const std::string& selector) override;
    ObjCImplementation classMethodImplementation(const ObjCObjectRef& cls,
                                                 const std::string& selector) override;
    ObjCValue valueForKey(const ObjCObjectRef& object, const std::string& key) override;

    // Key-value reads that raised, since this runtime object was made.
    std::size_t raisedKeyReads() const { return raisedKeyReads_.load(); }

private:
    std::atomic<std::size_t> raisedKeyReads_{0};
};

} // namespace halcyra::platform
