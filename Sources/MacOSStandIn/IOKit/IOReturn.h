// Stands for the SDK's <IOKit/IOReturn.h>: the status type of IOKit calls and the values the
// backend names.
#pragma once

#include <stdint.h>

typedef int kern_return_t;
typedef kern_return_t IOReturn;

// IOKit's common errors: system 0x38, subsystem 0, the code in the low bits.
#define kIOReturnSuccess 0
#define kIOReturnNoMemory ((IOReturn)0xE00002BD)
#define kIOReturnBadArgument ((IOReturn)0xE00002C2)
#define kIOReturnNotPermitted ((IOReturn)0xE00002E2)
