// The event manager over the simulated Mac's: targets, handlers, hot keys and events are the
// world's own (its handles in the SDK's types); only the handler's function type differs, so each
// installed handler goes through a small record that calls it with the SDK's types.

#include "SimulatedMac/SimulatedWorld.h"

#include <Carbon/CarbonEvents.h>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

namespace platform = halcyra::platform;

// The caller's own procedure and context. The world keeps a raw pointer to this record as its user
// data, so the record must stay at one address for as long as the handler is installed.
struct InstalledHandler {
    EventHandlerUPP proc = nullptr;
    void* userData = nullptr;
};

// Handles count from 1 in every world, so a record is known by its world and handle together.
using HandlerKey = std::pair<const halcyra::sim::SimCarbonEvents*, platform::EventHandlerRef>;

// The mutex guards the map alone. Handlers run without it, so one may install or remove handlers
// from within its own call.
struct Handlers {
    std::mutex mutex;
    std::map<HandlerKey, std::unique_ptr<InstalledHandler>> byKey;
};

Handlers& handlers() {
    // Never destroyed: a handler may still be removed while the process exits.
    static auto* instance = new Handlers();
    return *instance;
}

// Looked up anew on each call, since the current world can change. Code that needs one world
// across several steps keeps the reference.
halcyra::sim::SimCarbonEvents& events() {
    return halcyra::sim::SimulatedWorld::current().carbonEvents();
}

// What the world calls for each installed handler. The record is read in full before the procedure
// starts and not touched afterwards, so a procedure may remove its own handler, which frees the
// record.
platform::OSStatus callInstalledHandler(platform::EventHandlerCallRef next,
                                        platform::EventRef event, void* userData) {
    const auto* installed = static_cast<const InstalledHandler*>(userData);
    return installed->proc(reinterpret_cast<EventHandlerCallRef>(next),
                           reinterpret_cast<EventRef>(event), installed->userData);
}

} // namespace

extern "C" {

// The routine's pointer serves as the UPP itself. Nothing is allocated, which is why disposing of
// one does nothing.
EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine) {
    return userRoutine;
}

void DisposeEventHandlerUPP(EventHandlerUPP) {}

EventTargetRef GetApplicationEventTarget(void) {
    return reinterpret_cast<EventTargetRef>(events().getApplicationEventTarget());
}

OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler,
                             ItemCount inNumTypes, const EventTypeSpec* inList, void* inUserData,
                             EventHandlerRef* outRef) {
    std::vector<platform::EventTypeSpec> types;
    if (inList != nullptr) {
        for (ItemCount index = 0; index < inNumTypes; ++index) {
            types.push_back({inList[index].eventClass, inList[index].eventKind});
        }
    }
    // Owned here until the world accepts the handler; an early return on failure frees it.
    auto installed = std::make_unique<InstalledHandler>(InstalledHandler{inHandler, inUserData});
    halcyra::sim::SimCarbonEvents& world = events();
    // Always requested from the world, even when the caller passes no outRef, because the record
    // is filed under it.
    platform::EventHandlerRef handle = nullptr;
    // The world checks the arguments: a missing handler or list stays missing.
    const OSStatus status = world.installEventHandler(
        reinterpret_cast<platform::EventTargetRef>(inTarget),
        inHandler != nullptr ? &callInstalledHandler : nullptr, inNumTypes,
        inList != nullptr ? types.data() : nullptr, installed.get(), &handle);
    if (status != noErr) {
        return status;
    }
    {
        Handlers& all = handlers();
        std::lock_guard lock(all.mutex);
        // Moving the unique_ptr leaves the record where the world's pointer expects it. Assignment
        // also replaces an entry already under this key, as when a new world at a former one's
        // address hands out handle 1 again; emplace would keep the old entry and free the new
        // record.
        all.byKey[{&world, handle}] = std::move(installed);
    }
    if (outRef != nullptr) {
        *outRef = reinterpret_cast<EventHandlerRef>(handle);
    }
    return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef) {
    halcyra::sim::SimCarbonEvents& world = events();
    const auto handle = reinterpret_cast<platform::EventHandlerRef>(inHandlerRef);
    const OSStatus status = world.removeEventHandler(handle);
    // The record goes only after the world has let go of the handler. If removal fails, it stays,
    // as the world may still call through it.
    if (status == noErr) {
        Handlers& all = handlers();
        std::lock_guard lock(all.mutex);
        all.byKey.erase({&world, handle});
    }
    return status;
}

OSStatus RegisterEventHotKey(UInt32 inHotKeyCode, UInt32 inHotKeyModifiers,
                             EventHotKeyID inHotKeyID, EventTargetRef inTarget,
                             OptionBits inOptions, EventHotKeyRef* outRef) {
    // Passed on only if the caller gave an outRef, so the world sees a missing one as missing. On
    // failure the caller's variable is left unchanged.
    platform::EventHotKeyRef handle = nullptr;
    const OSStatus status = events().registerEventHotKey(
        inHotKeyCode, inHotKeyModifiers, {inHotKeyID.signature, inHotKeyID.id},
        reinterpret_cast<platform::EventTargetRef>(inTarget), inOptions,
        outRef != nullptr ? &handle : nullptr);
    if (status == noErr && outRef != nullptr) {
        *outRef = reinterpret_cast<EventHotKeyRef>(handle);
    }
    return status;
}

OSStatus UnregisterEventHotKey(EventHotKeyRef inHotKey) {
    return events().unregisterEventHotKey(reinterpret_cast<platform::EventHotKeyRef>(inHotKey));
}

OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, ByteCount inBufferSize,
                           ByteCount* outActualSize, void* outData) {
    // A local of the world's size type, copied to the caller's ByteCount on success only. The type
    // and data pointers go straight through to the world.
    std::size_t actualSize = 0;
    const OSStatus status = events().getEventParameter(
        reinterpret_cast<platform::EventRef>(inEvent), inName, inDesiredType, outActualType,
        inBufferSize, outActualSize != nullptr ? &actualSize : nullptr, outData);
    if (status == noErr && outActualSize != nullptr) {
        *outActualSize = actualSize;
    }
    return status;
}

} // extern "C"
