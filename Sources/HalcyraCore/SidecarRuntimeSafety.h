#pragma once

#include "Dispatch/Clock.h"
#include "HalcyraCore/SidecarDeviceSnapshot.h"
#include "Platform/ObjCRuntime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halcyra {

// The only code that calls into the private framework. Every call is guarded, so a missing
// class, method or property gives an empty or negative result instead of a crash; every device
// value is coerced into a fixed type with a fixed fallback; connect and disconnect become
// blocking calls with a time limit. Stateless; safe on any thread.
class SidecarRuntimeSafety {
public:
    struct CallResult {
        bool success = false;
        std::optional<std::string> message;
        friend bool operator==(const CallResult&, const CallResult&) = default;
    };

    // A device object with the snapshot read from it; the pair keeps the object alive so it can
    // be handed back to the framework.
    struct DevicePair {
        SidecarDeviceSnapshot snapshot;
        platform::ObjCObjectRef device;
    };

    SidecarRuntimeSafety() = delete;

    // Block for at most max(timeout, 0) seconds of `clock` plus the framework call itself. A
    // report that arrives inside the call counts even with a timeout of 0; later reports change
    // nothing. A call that raises fails at once, with the text for a missing method.
    static CallResult invokeConnect(platform::ObjCRuntime& runtime,
                                    const platform::ObjCObjectRef& manager,
                                    const platform::ObjCObjectRef& device, double timeout,
                                    const dispatch::Clock& clock);
    static CallResult invokeDisconnect(platform::ObjCRuntime& runtime,
                                       const platform::ObjCObjectRef& manager,
                                       const platform::ObjCObjectRef& device, double timeout,
                                       const dispatch::Clock& clock);

    // The relay's device objects; empty when the method is missing or the result is not an
    // array of objects.
    static std::vector<platform::ObjCObjectRef>
    invokeForceFetchAllDevices(platform::ObjCRuntime& runtime,
                               const platform::ObjCObjectRef& deviceClass);

    // One of the manager's device lists ("devices", "connectedDevices", "recentDevices") in the
    // framework's order; empty when missing or not an array of objects.
    static std::vector<DevicePair> readManagerDevices(platform::ObjCRuntime& runtime,
                                                      const platform::ObjCObjectRef& manager,
                                                      const std::string& selectorName);

    static SidecarDeviceSnapshot snapshot(platform::ObjCRuntime& runtime,
                                          const platform::ObjCObjectRef& from);

    // The implementation of a method the object (or class) really has, or none.
    static std::optional<platform::ObjCImplementation>
    safeInstanceIMP(platform::ObjCRuntime& runtime, const platform::ObjCObjectRef& on,
                    const std::string& selector);
    static std::optional<platform::ObjCImplementation>
    safeClassIMP(platform::ObjCRuntime& runtime, const platform::ObjCObjectRef& on,
                 const std::string& selector);

private:
    static CallResult invokeBlocking(platform::ObjCRuntime& runtime,
                                     const platform::ObjCObjectRef& manager,
                                     const platform::ObjCObjectRef& device, double timeout,
                                     const dispatch::Clock& clock, const std::string& selector,
                                     const std::string& missingKey, const std::string& timeoutKey);
    static std::optional<platform::ObjCValue> safeValue(platform::ObjCRuntime& runtime,
                                                        const std::string& forKey,
                                                        const platform::ObjCObjectRef& on);
    static std::uint64_t safeUInt64(const std::optional<platform::ObjCValue>& from);
};

} // namespace halcyra
