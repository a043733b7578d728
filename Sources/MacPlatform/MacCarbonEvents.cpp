/*
 * Passes the port's event and hot-key calls on to the Carbon event manager, casting refs and
 * copying structures between the two sets of types. An installed handler is reached through
 * runPortHandler, which finds the port's handler and user data in a heap-allocated trampoline. The
 * trampolines are kept in a map by handler ref, from installation until removal or destruction.
 * The mutex guards that map only and is released before removeEventHandler calls the event
 * manager.
 */
#include "MacPlatform/MacCarbonEvents.h"

#include "MacPlatform/CallbackBoundary.h"

#include <utility>
#include <vector>

// Last: the SDK's headers bring a large vocabulary into the global namespace.
#include <Carbon/Carbon.h>

namespace halcyra::platform {

// The port's vocabulary mirrors the event manager's, so values pass through unchanged.
static_assert(kEventClassKeyboard == ::kEventClassKeyboard);
static_assert(kEventHotKeyPressed == ::kEventHotKeyPressed);
static_assert(kEventParamDirectObject == ::kEventParamDirectObject);
static_assert(typeEventHotKeyID == ::typeEventHotKeyID);
static_assert(cmdKey == ::cmdKey && shiftKey == ::shiftKey && optionKey == ::optionKey &&
              controlKey == ::controlKey);
static_assert(eventParameterNotFoundErr == ::eventParameterNotFoundErr);
static_assert(eventNotHandledErr == ::eventNotHandledErr);
static_assert(eventHotKeyExistsErr == ::eventHotKeyExistsErr);
static_assert(eventHotKeyInvalidErr == ::eventHotKeyInvalidErr);
// A hot key's identifier is read into the port's structure as the event manager writes its own.
static_assert(sizeof(EventHotKeyID) == sizeof(::EventHotKeyID));

// The event manager holds this object's address as user data, so it must stay in place and outlive
// the installed handler. The upp is not released by destruction: whoever drops a trampoline
// disposes of it first.
struct MacCarbonEvents::Trampoline {
    EventHandlerProcPtr handler = nullptr;
    void* userData = nullptr;
    ::EventHandlerUPP upp = nullptr;
};

namespace {

// Changes only the pointer's type, not its value, so a ref handed out by the port can be cast back
// later and also serves as the key in trampolines_.
template <typename To, typename From> To convertRef(From ref) {
    return reinterpret_cast<To>(ref);
}

::OSStatus runPortHandler(::EventHandlerCallRef nextHandler, ::EventRef event, void* userData) {
    // Copied first: the handler may remove itself, and its trampoline with it.
    const auto* trampoline = static_cast<const MacCarbonEvents::Trampoline*>(userData);
    const EventHandlerProcPtr handler = trampoline->handler;
    void* const handlerData = trampoline->userData;
    OSStatus status = ::eventNotHandledErr;
    // runContained gives false when the handler threw or raised; status is then not the handler's
    // answer and is not used.
    const bool returned = runContained([&] {
        status = handler(convertRef<EventHandlerCallRef>(nextHandler), convertRef<EventRef>(event),
                         handlerData);
    });
    // A handler that failed has not handled the event: the next one may.
    return returned ? status : ::eventNotHandledErr;
}

} // namespace

MacCarbonEvents::MacCarbonEvents() = default;

MacCarbonEvents::~MacCarbonEvents() {
    // The event manager would otherwise call into freed trampolines.
    std::lock_guard lock(mutex_);
    // Each handler is removed before its upp is disposed of. The trampolines themselves are freed
    // later still, when the map is destroyed after this body.
    for (auto& [ref, trampoline] : trampolines_) {
        ::RemoveEventHandler(convertRef<::EventHandlerRef>(ref));
        ::DisposeEventHandlerUPP(trampoline->upp);
    }
}

EventTargetRef MacCarbonEvents::getApplicationEventTarget() {
    return convertRef<EventTargetRef>(::GetApplicationEventTarget());
}

OSStatus MacCarbonEvents::installEventHandler(EventTargetRef target, EventHandlerProcPtr handler,
                                              std::size_t numTypes, const EventTypeSpec* list,
                                              void* userData, EventHandlerRef* outRef) {
    if (handler == nullptr) {
        // What the event manager answers for a missing handler; ours is never missing.
        return ::paramErr;
    }
    // The list is copied entry by entry into the SDK's structure rather than cast, so the two
    // structures need not share a layout. A null list is passed on as null, with numTypes
    // unchanged.
    std::vector<::EventTypeSpec> types;
    if (list != nullptr) {
        types.reserve(numTypes);
        for (std::size_t index = 0; index < numTypes; ++index) {
            types.push_back({list[index].eventClass, list[index].eventKind});
        }
    }
    auto trampoline = std::make_unique<Trampoline>(
        Trampoline{handler, userData, ::NewEventHandlerUPP(&runPortHandler)});
    ::EventHandlerRef installed = nullptr;
    // The event manager is given the trampoline's raw address. Moving the unique_ptr into the map
    // below leaves that address as it is.
    const ::OSStatus status = ::InstallEventHandler(
        convertRef<::EventTargetRef>(target), trampoline->upp, numTypes,
        list != nullptr ? types.data() : nullptr, trampoline.get(), &installed);
    // Nothing has entered the map yet: the upp is disposed of by hand, the trampoline goes with
    // its unique_ptr, and outRef is left untouched.
    if (status != ::noErr) {
        ::DisposeEventHandlerUPP(trampoline->upp);
        return status;
    }
    const auto ref = convertRef<EventHandlerRef>(installed);
    {
        std::lock_guard lock(mutex_);
        trampolines_[ref] = std::move(trampoline);
    }
    if (outRef != nullptr) {
        *outRef = ref;
    }
    return noErr;
}

OSStatus MacCarbonEvents::removeEventHandler(EventHandlerRef handlerRef) {
    {
        std::lock_guard lock(mutex_);
        if (trampolines_.count(handlerRef) == 0) {
            // Not one of ours, or removed already: the event manager would not know it either.
            return ::paramErr;
        }
    }
    // Called with the mutex free. The map entry is still there at this point, so the trampoline
    // stays valid until the event manager has let go of it.
    const ::OSStatus status = ::RemoveEventHandler(convertRef<::EventHandlerRef>(handlerRef));
    if (status != ::noErr) {
        return status; // still installed, so its trampoline stays
    }
    // Declared outside the locked block, so that the upp is disposed of and the trampoline freed
    // after the mutex is released.
    std::unique_ptr<Trampoline> trampoline;
    {
        std::lock_guard lock(mutex_);
        auto found = trampolines_.find(handlerRef);
        if (found == trampolines_.end()) {
            return noErr; // a removal on another thread came first
        }
        trampoline = std::move(found->second);
        // With the entry gone, the destructor will not remove this handler a second time, and a
        // repeated removal gets paramErr.
        trampolines_.erase(found);
    }
    ::DisposeEventHandlerUPP(trampoline->upp);
    return noErr;
}

OSStatus MacCarbonEvents::registerEventHotKey(std::uint32_t hotKeyCode,
                                              std::uint32_t hotKeyModifiers, EventHotKeyID hotKeyID,
                                              EventTargetRef target, std::uint32_t options,
                                              EventHotKeyRef* outRef) {
    ::EventHotKeyRef registered = nullptr;
    // The identifier is rebuilt field by field as the SDK's structure. *outRef is written only on
    // success, so after a failure it keeps the caller's value.
    const ::OSStatus status = ::RegisterEventHotKey(
        hotKeyCode, hotKeyModifiers, ::EventHotKeyID{hotKeyID.signature, hotKeyID.id},
        convertRef<::EventTargetRef>(target), options, outRef != nullptr ? &registered : nullptr);
    if (status == ::noErr && outRef != nullptr) {
        *outRef = convertRef<EventHotKeyRef>(registered);
    }
    return status;
}

// This object keeps no record of hot keys, and its destructor removes handlers only; a registered
// hot key ends through this call with the ref that registerEventHotKey gave.
OSStatus MacCarbonEvents::unregisterEventHotKey(EventHotKeyRef hotKey) {
    return ::UnregisterEventHotKey(convertRef<::EventHotKeyRef>(hotKey));
}

OSStatus MacCarbonEvents::getEventParameter(EventRef event, OSType name, OSType desiredType,
                                            OSType* outActualType, std::size_t bufferSize,
                                            std::size_t* outActualSize, void* outData) {
    ::EventParamType actualType = 0;
    ::ByteCount actualSize = 0;
    // The type and size are received in locals of the SDK's own types and copied out on success
    // only. An output the caller passed as null is null for the event manager too. outData is
    // filled directly, without a copy in between.
    const ::OSStatus status =
        ::GetEventParameter(convertRef<::EventRef>(event), name, desiredType,
                            outActualType != nullptr ? &actualType : nullptr, bufferSize,
                            outActualSize != nullptr ? &actualSize : nullptr, outData);
    if (status == ::noErr) {
        if (outActualType != nullptr) {
            *outActualType = actualType;
        }
        if (outActualSize != nullptr) {
            *outActualSize = actualSize;
        }
    }
    return status;
}

} // namespace halcyra::platform
