#pragma once

#include "Platform/CarbonTypes.h"

#include <cstddef>
#include <cstdint>

namespace halcyra::platform {

// Opaque handles, handed out and taken back by the event manager only.
struct OpaqueEventTargetRef;
struct OpaqueEventHandlerRef;
struct OpaqueEventHotKeyRef;
struct OpaqueEventRef;
struct OpaqueEventHandlerCallRef;
using EventTargetRef = OpaqueEventTargetRef*;
using EventHandlerRef = OpaqueEventHandlerRef*;
using EventHotKeyRef = OpaqueEventHotKeyRef*;
using EventRef = OpaqueEventRef*;
using EventHandlerCallRef = OpaqueEventHandlerCallRef*;

using EventHandlerProcPtr = OSStatus (*)(EventHandlerCallRef nextHandler, EventRef event,
                                         void* userData);

struct EventTypeSpec {
    OSType eventClass = 0;
    std::uint32_t eventKind = 0;
};

struct EventHotKeyID {
    OSType signature = 0;
    std::uint32_t id = 0;
};

constexpr OSType kEventClassKeyboard = fourCharCode("keyb");
constexpr std::uint32_t kEventHotKeyPressed = 5;
constexpr OSType kEventParamDirectObject = fourCharCode("----");
constexpr OSType typeEventHotKeyID = fourCharCode("hkid");

constexpr std::uint32_t cmdKey = 0x0100;
constexpr std::uint32_t shiftKey = 0x0200;
constexpr std::uint32_t optionKey = 0x0800;
constexpr std::uint32_t controlKey = 0x1000;

constexpr OSStatus eventParameterNotFoundErr = -9870;
constexpr OSStatus eventNotHandledErr = -9874;
constexpr OSStatus eventHotKeyExistsErr = -9878;
constexpr OSStatus eventHotKeyInvalidErr = -9879;

// The event manager's hot-key calls: handlers on an event target, system-wide hot keys that
// post keyboard/hot-key-pressed events to their target, and reading an event's parameters.
// Handlers are called on the main thread.
class CarbonEvents {
public:
    virtual ~CarbonEvents() = default;

    virtual EventTargetRef getApplicationEventTarget() = 0;

    virtual OSStatus installEventHandler(EventTargetRef target, EventHandlerProcPtr handler,
                                         std::size_t numTypes, const EventTypeSpec* list,
                                         void* userData, EventHandlerRef* outRef) = 0;
    virtual OSStatus removeEventHandler(EventHandlerRef handlerRef) = 0;

    virtual OSStatus registerEventHotKey(std::uint32_t hotKeyCode, std::uint32_t hotKeyModifiers,
                                         EventHotKeyID hotKeyID, EventTargetRef target,
                                         std::uint32_t options, EventHotKeyRef* outRef) = 0;
    virtual OSStatus unregisterEventHotKey(EventHotKeyRef hotKey) = 0;

    // Copies the parameter `name` of `event`, as `desiredType`, into `outData`.
    virtual OSStatus getEventParameter(EventRef event, OSType name, OSType desiredType,
                                       OSType* outActualType, std::size_t bufferSize,
                                       std::size_t* outActualSize, void* outData) = 0;
};

} // namespace halcyra::platform
