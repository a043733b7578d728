// Stands for the SDK's <CarbonCore/MacErrors.h>: the status codes of the event manager and of key
// translation that the backend names.
#pragma once

enum {
    eventParameterNotFoundErr = -9870,
    eventNotHandledErr = -9874,
    eventHotKeyExistsErr = -9878,
    eventHotKeyInvalidErr = -9879,
};

enum { kUCOutputBufferTooSmall = -25340 };
