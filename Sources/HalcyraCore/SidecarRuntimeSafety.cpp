/*
 * Turns calls into an Objective-C runtime into plain C++ results that fall back to a fixed value
 * when something is absent or of an unexpected type. A call starts by looking up the method's
 * implementation, and if there is none it ends with an empty list or a failed result. Connect and
 * disconnect share one blocking path, in which the caller and the completion block meet in a
 * reference-counted box that holds the outcome. Device lists are read whole, and each object is
 * then reduced to a snapshot one property at a time.
 */
#include "HalcyraCore/SidecarRuntimeSafety.h"

#include "Dispatch/Clock.h"
#include "Dispatch/Semaphore.h"
#include "HalcyraCore/L10n.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <uuid/uuid.h>

namespace halcyra {

using platform::ObjCObjectRef;
using platform::ObjCValue;

namespace {

// Shared between the caller waiting for a connect or disconnect and the framework's completion
// block, which keeps it alive for as long as the framework keeps the block. The first outcome
// recorded, by the framework or by the timeout, is final.
class AsyncCompletionBox {
public:
    // Runs on whatever thread the framework uses for its report. Nil gives success without a
    // message, an error gives failure with its description, and some other value gives failure
    // without a message.
    void complete(const ObjCValue& error) {
        std::lock_guard guard(lock_);
        if (completed_) {
            return;
        }
        // Set under the lock, so a second report or one that comes after a timeout leaves the
        // outcome alone.
        completed_ = true;
        // Anything but nil is a failure; only an error carries a text for the user.
        success_ = error.is<ObjCValue::Nil>();
        if (const auto* failure = error.as<ObjCValue::Error>()) {
            errorMessage_ = failure->localizedDescription;
        }
        // Signalled after the fields are written and at most once, so a waiter that wakes finds
        // the complete outcome.
        semaphore_.signal();
    }

    // Called by the thread that would otherwise wait, so there is nobody to signal. It does
    // nothing if a report got in first, which is why callers read result() afterwards instead of
    // assuming failure.
    void markTimedOut(const std::string& message) {
        std::lock_guard guard(lock_);
        if (completed_) {
            return;
        }
        completed_ = true;
        success_ = false;
        errorMessage_ = message;
    }

    // Whether the framework reported by `deadline`.
    bool waitUntil(const dispatch::Clock& clock, dispatch::Clock::time_point deadline) {
        return semaphore_.wait(clock, deadline);
    }

    // Copies the outcome under the lock, because the completion block may still run on another
    // thread at this moment.
    SidecarRuntimeSafety::CallResult result() {
        std::lock_guard guard(lock_);
        return {success_, errorMessage_};
    }

private:
    // Starts at zero, so a wait ends early only through a report. A report made before the wait
    // begins leaves its signal here and is not lost.
    dispatch::Semaphore semaphore_{0};
    std::mutex lock_;
    bool completed_ = false;
    bool success_ = false;
    std::optional<std::string> errorMessage_;
};

// The elements of an array whose elements are all objects; none for anything else.
std::optional<std::vector<ObjCObjectRef>> objectsOfArray(const ObjCValue& value) {
    const auto* array = value.as<ObjCValue::Array>();
    if (array == nullptr) {
        return std::nullopt;
    }
    std::vector<ObjCObjectRef> objects;
    objects.reserve(array->elements.size());
    for (const auto& element : array->elements) {
        const auto* object = element.as<ObjCValue::Object>();
        // One element that is not an object, or whose reference is empty, rejects the whole array
        // rather than shortening it. An empty array is still valid and gives an empty list.
        if (object == nullptr || !object->ref) {
            return std::nullopt;
        }
        objects.push_back(object->ref);
    }
    return objects;
}

// An absent value and a value of another type both become the empty string.
std::string text(const std::optional<ObjCValue>& value) {
    const auto* found = value ? value->as<ObjCValue::Text>() : nullptr;
    return found != nullptr ? found->value : std::string{};
}

bool flag(const std::optional<ObjCValue>& value) {
    const auto* number = value ? value->as<ObjCValue::Number>() : nullptr;
    return number != nullptr && number->boolValue();
}

// Accepts an identifier as a UUID or as text, so the snapshot's id is a string in either case.
// Anything else gives the empty string.
std::string identifierText(const std::optional<ObjCValue>& value) {
    if (const auto* uuid = value ? value->as<ObjCValue::UUID>() : nullptr) {
        // The canonical form has 36 characters, 32 hex digits and 4 hyphens, plus the terminating
        // zero.
        char canonical[37];
        uuid_unparse_upper(uuid->bytes.data(), canonical);
        return canonical;
    }
    return text(value);
}

} // namespace

// Asks the object itself first and only then looks up the implementation through its class. An
// empty reference ends here, before the runtime is asked anything.
std::optional<platform::ObjCImplementation>
SidecarRuntimeSafety::safeInstanceIMP(platform::ObjCRuntime& runtime, const ObjCObjectRef& on,
                                      const std::string& selector) {
    if (!on || !runtime.respondsToSelector(on, selector)) {
        return std::nullopt;
    }
    const auto cls = runtime.classOf(on);
    if (!cls) {
        return std::nullopt;
    }
    auto implementation = runtime.instanceMethodImplementation(cls, selector);
    if (!implementation) {
        return std::nullopt;
    }
    return implementation;
}

// Here the object passed in is itself the class, so the step from object to class is not needed.
std::optional<platform::ObjCImplementation>
SidecarRuntimeSafety::safeClassIMP(platform::ObjCRuntime& runtime, const ObjCObjectRef& on,
                                   const std::string& selector) {
    if (!on || !runtime.respondsToSelector(on, selector)) {
        return std::nullopt;
    }
    auto implementation = runtime.classMethodImplementation(on, selector);
    if (!implementation) {
        return std::nullopt;
    }
    return implementation;
}

SidecarRuntimeSafety::CallResult
SidecarRuntimeSafety::invokeBlocking(platform::ObjCRuntime& runtime, const ObjCObjectRef& manager,
                                     const ObjCObjectRef& device, double timeout,
                                     const dispatch::Clock& clock, const std::string& selector,
                                     const std::string& missingKey, const std::string& timeoutKey) {
    // Looked up before anything is called, so a missing method fails at once without waiting for
    // the timeout.
    const auto implementation = safeInstanceIMP(runtime, manager, selector);
    if (!implementation) {
        return {false, L10n::t(missingKey)};
    }
    // Shared ownership matters because this function can return on a timeout while the framework
    // still holds the block. A late report then writes into a live box that nobody reads.
    auto box = std::make_shared<AsyncCompletionBox>();
    platform::ObjCBlock completion = [box](const ObjCValue& error) { box->complete(error); };
    // The method returns nothing; an error value means the call raised, and the framework
    // cannot be expected to report back. A report made before that still counts.
    if ((*implementation)(manager, {device, completion}).is<ObjCValue::Error>()) {
        // Reuses the timeout path to record a failure. If the framework had already reported
        // before the call raised, that report stays and is what gets returned.
        box->markTimedOut(L10n::t(missingKey));
        return box->result();
    }
    // The deadline is taken after the call, so a timeout of 0 still sees a report made inside it;
    // NaN counts as 0 and huge values are capped instead of overflowing.
    const auto deadline = clock.now() + dispatch::secondsToDuration(std::max(timeout, 0.0));
    if (!box->waitUntil(clock, deadline)) {
        box->markTimedOut(L10n::t(timeoutKey));
    }
    // Read from the box even after a timeout, since a report may arrive between the end of the
    // wait and markTimedOut. In that case the report wins over the timeout text.
    return box->result();
}

SidecarRuntimeSafety::CallResult SidecarRuntimeSafety::invokeConnect(platform::ObjCRuntime& runtime,
                                                                     const ObjCObjectRef& manager,
                                                                     const ObjCObjectRef& device,
                                                                     double timeout,
                                                                     const dispatch::Clock& clock) {
    // Both selectors used with invokeBlocking take the device and then the completion block,
    // matching the argument list built there.
    return invokeBlocking(runtime, manager, device, timeout, clock,
                          "connectToDevice:completion:", "sidecar.connect_missing",
                          "sidecar.connect_timeout");
}

SidecarRuntimeSafety::CallResult
SidecarRuntimeSafety::invokeDisconnect(platform::ObjCRuntime& runtime, const ObjCObjectRef& manager,
                                       const ObjCObjectRef& device, double timeout,
                                       const dispatch::Clock& clock) {
    return invokeBlocking(runtime, manager, device, timeout, clock,
                          "disconnectFromDevice:completion:", "sidecar.disconnect_missing",
                          "sidecar.disconnect_timeout");
}

std::vector<ObjCObjectRef>
SidecarRuntimeSafety::invokeForceFetchAllDevices(platform::ObjCRuntime& runtime,
                                                 const ObjCObjectRef& deviceClass) {
    const auto implementation =
        safeClassIMP(runtime, deviceClass, "allDevicesByForcingFetchFromRelay:");
    if (!implementation) {
        return {};
    }
    auto objects = objectsOfArray((*implementation)(deviceClass, {true}));
    return objects ? std::move(*objects) : std::vector<ObjCObjectRef>{};
}

std::vector<SidecarRuntimeSafety::DevicePair> SidecarRuntimeSafety::readManagerDevices(
    platform::ObjCRuntime& runtime, const ObjCObjectRef& manager, const std::string& selectorName) {
    const auto implementation = safeInstanceIMP(runtime, manager, selectorName);
    if (!implementation) {
        return {};
    }
    const auto objects = objectsOfArray((*implementation)(manager, {}));
    if (!objects) {
        return {};
    }
    std::vector<DevicePair> pairs;
    pairs.reserve(objects->size());
    for (const auto& device : *objects) {
        // The snapshot is a copy of the properties at this moment, while the second member keeps
        // the object itself for later calls.
        pairs.push_back({snapshot(runtime, device), device});
    }
    return pairs;
}

// Each property is read independently, so one that is missing or of the wrong type leaves its own
// fallback and does not affect the others.
SidecarDeviceSnapshot SidecarRuntimeSafety::snapshot(platform::ObjCRuntime& runtime,
                                                     const ObjCObjectRef& from) {
    SidecarDeviceSnapshot result;
    result.id = identifierText(safeValue(runtime, "identifier", from));
    result.name = text(safeValue(runtime, "name", from));
    result.model = text(safeValue(runtime, "model", from));
    result.isRealityDevice = flag(safeValue(runtime, "isRealityDevice", from));
    result.offersAdditionalDisplay = flag(safeValue(runtime, "offersAdditionalDisplay", from));
    result.status = safeUInt64(safeValue(runtime, "status", from));
    return result;
}

std::optional<ObjCValue> SidecarRuntimeSafety::safeValue(platform::ObjCRuntime& runtime,
                                                         const std::string& forKey,
                                                         const ObjCObjectRef& on) {
    // The key is also its getter's selector; without the getter the read would raise.
    if (!safeInstanceIMP(runtime, on, forKey)) {
        return std::nullopt;
    }
    auto value = runtime.valueForKey(on, forKey);
    // Nil and the null object both count as no value, so the converters have a single absent case
    // to handle.
    if (value.is<ObjCValue::Nil>() || value.is<ObjCValue::Null>()) {
        return std::nullopt;
    }
    return value;
}

std::uint64_t SidecarRuntimeSafety::safeUInt64(const std::optional<ObjCValue>& from) {
    const auto* number = from ? from->as<ObjCValue::Number>() : nullptr;
    if (number == nullptr) {
        return 0;
    }
    // "Q" is the Objective-C type code for unsigned long long. It is read directly because values
    // above 9223372036854775807 do not fit the signed route below.
    if (number->objCType == "Q") {
        return number->unsignedLongLongValue();
    }
    const double value = number->doubleValue();
    // Rejects NaN, infinities and negatives before the integer conversion: -3 gives 0, while 5
    // passes on and stays 5.
    if (!std::isfinite(value) || value < 0) {
        return 0;
    }
    // Through the signed value, which saturates for doubles past its range.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(number->longLongValue(), 0));
}

} // namespace halcyra
