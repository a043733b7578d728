#pragma once

#include "Platform/CarbonEvents.h"

#include <map>
#include <memory>
#include <mutex>

namespace halcyra::platform {

// The CarbonEvents port over the Carbon event manager. Its refs are the event manager's own;
// a handler is installed as a trampoline that hands the event to the port's handler with its
// user data and stops whatever that handler throws or raises. The trampoline's state lives until
// the handler is removed, or until this object goes, which removes what is still installed.
// Main thread, as the event manager is.
class MacCarbonEvents final : public CarbonEvents {
public:
    MacCarbonEvents();
    ~MacCarbonEvents() override;
    MacCarbonEvents(const MacCarbonEvents&) = delete;
    MacCarbonEvents& operator=(const MacCarbonEvents&) = delete;

    EventTargetRef getApplicationEventTarget() override;
    OSStatus installEventHandler(EventTargetRef target, EventHandlerProcPtr handler,
                                 std::size_t numTypes, const EventTypeSpec* list, void* userData,
                                 EventHandlerRef* outRef) override;
    OSStatus removeEventHandler(EventHandlerRef handlerRef) override;
    OSStatus registerEventHotKey(std::uint32_t hotKeyCode, std::uint32_t hotKeyModifiers,
                                 EventHotKeyID hotKeyID, EventTargetRef target,
                                 std::uint32_t options, EventHotKeyRef* outRef) override;
    OSStatus unregisterEventHotKey(EventHotKeyRef hotKey) override;
    OSStatus getEventParameter(EventRef event, OSType name, OSType desiredType,
                               OSType* outActualType, std::size_t bufferSize,
                               std::size_t* outActualSize, void* outData) override;

    // What the event manager calls for one installed handler; defined with the SDK's types.
    struct Trampoline;

private:
    std::mutex mutex_;
    std::map<EventHandlerRef, std::unique_ptr<Trampoline>> trampolines_;
};

} // namespace halcyra::platform
