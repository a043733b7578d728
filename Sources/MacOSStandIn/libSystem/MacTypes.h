// Stands for the SDK's <MacTypes.h>: the scalar types of the Carbon-era interfaces.
#pragma once

#include <stdint.h>

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef unsigned char Boolean;
typedef SInt32 OSStatus;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef UInt16 UniChar;
typedef unsigned long UniCharCount;
typedef SInt16 OSErr;
typedef void* Ptr;
typedef long Size;

enum { noErr = 0 };
enum { paramErr = -50 };

// Counts and option sets of the Carbon event manager and the key-translation calls.
typedef unsigned long ItemCount;
typedef unsigned long ByteCount;
typedef UInt32 OptionBits;
