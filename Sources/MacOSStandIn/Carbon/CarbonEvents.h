// Stands for the SDK's <HIToolbox/CarbonEvents.h> with <HIToolbox/CarbonEventsCore.h>: the event
// manager's targets, handlers, hot keys and event parameters, as far as the backend uses them.
#pragma once

#include <MacTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opaque handles: the structs are only declared, so callers can store and pass the pointers but
// not look inside. Each has its own struct, so the compiler rejects one kind given for another.
typedef struct OpaqueEventTargetRef* EventTargetRef;
typedef struct OpaqueEventHandlerRef* EventHandlerRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef struct OpaqueEventRef* EventRef;
typedef struct OpaqueEventHotKeyRef* EventHotKeyRef;

typedef OSType EventParamName;
typedef OSType EventParamType;

// One kind of event to listen for; the kind is a number within its class, so both fields are
// needed to name an event.
struct EventTypeSpec {
    OSType eventClass;
    UInt32 eventKind;
};
typedef struct EventTypeSpec EventTypeSpec;

// Chosen by the caller at registration, so that one handler can tell several hot keys apart.
struct EventHotKeyID {
    OSType signature;
    UInt32 id;
};
typedef struct EventHotKeyID EventHotKeyID;

// Four characters packed into 32 bits, first one highest: 'k' 0x6B, 'e' 0x65, 'y' 0x79, 'b' 0x62
// give 0x6B657962. Hexadecimal avoids multi-character literals, whose value is up to the compiler.
enum { kEventClassKeyboard = 0x6B657962 /* 'keyb' */ };
enum { kEventHotKeyPressed = 5 };
enum { kEventParamDirectObject = 0x2D2D2D2D /* '----' */ };
enum { typeEventHotKeyID = 0x686B6964 /* 'hkid' */ };

typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent,
                                        void* inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;

EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine);
void DisposeEventHandlerUPP(EventHandlerUPP userUPP);

EventTargetRef GetApplicationEventTarget(void);

// `inNumTypes` is the number of entries in `inList`; `outRef` may be null when the handler is not
// going to be removed.
OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler,
                             ItemCount inNumTypes, const EventTypeSpec* inList, void* inUserData,
                             EventHandlerRef* outRef);
OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef);

OSStatus RegisterEventHotKey(UInt32 inHotKeyCode, UInt32 inHotKeyModifiers,
                             EventHotKeyID inHotKeyID, EventTargetRef inTarget,
                             OptionBits inOptions, EventHotKeyRef* outRef);
OSStatus UnregisterEventHotKey(EventHotKeyRef inHotKey);

// `inBufferSize` is the room at `outData` in bytes.
OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, ByteCount inBufferSize,
                           ByteCount* outActualSize, void* outData);

#ifdef __cplusplus
}
#endif
