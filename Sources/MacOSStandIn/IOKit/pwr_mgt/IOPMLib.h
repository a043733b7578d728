// Stands for the SDK's <IOKit/pwr_mgt/IOPMLib.h>: named power assertions.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOReturn.h>

CF_EXTERN_C_BEGIN

typedef uint32_t IOPMAssertionID;
typedef uint32_t IOPMAssertionLevel;

enum { kIOPMAssertionLevelOff = 0, kIOPMAssertionLevelOn = 255 };

// On success `AssertionID` receives the new assertion's identifier, held until released or
// until the process ends.
IOReturn IOPMAssertionCreateWithName(CFStringRef AssertionType, IOPMAssertionLevel AssertionLevel,
                                     CFStringRef AssertionName, IOPMAssertionID* AssertionID);
IOReturn IOPMAssertionRelease(IOPMAssertionID AssertionID);

CF_EXTERN_C_END
