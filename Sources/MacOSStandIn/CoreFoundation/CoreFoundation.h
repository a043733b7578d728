// Stands for the SDK's <CoreFoundation/CoreFoundation.h> (CFBase.h, CFString.h, CFData.h,
// CFDictionary.h): the few types and calls the backend and the other stand-in frameworks use.
// As on a Mac, these objects are bridged to Foundation's: a CFStringRef is an NSString, a
// CFDictionaryRef an NSDictionary, a CFDataRef an NSData, and CFRelease balances a Create or Copy.
#pragma once

#include <MacTypes.h>
#include <stddef.h>

#ifdef __cplusplus
#define CF_EXTERN_C_BEGIN extern "C" {
#define CF_EXTERN_C_END }
#else
#define CF_EXTERN_C_BEGIN
#define CF_EXTERN_C_END
#endif

CF_EXTERN_C_BEGIN

typedef const void* CFTypeRef;
typedef long CFIndex;
typedef unsigned long CFTypeID;
// NOLINTBEGIN(bugprone-reserved-identifier): the SDK's own tags, which its users may name.
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef const struct __CFData* CFDataRef;
// NOLINTEND(bugprone-reserved-identifier)
typedef UInt32 CFStringEncoding;

enum { kCFStringEncodingUTF8 = 0x08000100 };

// Null stands for the default allocator, as on a Mac.
extern const CFAllocatorRef kCFAllocatorDefault;

CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);

// Null when `cStr` is not valid in `encoding`.
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                      CFStringEncoding encoding);

const UInt8* CFDataGetBytePtr(CFDataRef theData);
CFIndex CFDataGetLength(CFDataRef theData);

// --- Texts and power assertion names (CFBase.h, CFString.h): the string type, reading strings,
// constant strings.
CFTypeID CFGetTypeID(CFTypeRef cf);
CFTypeID CFStringGetTypeID(void);

CFIndex CFStringGetLength(CFStringRef theString);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// False when the text and its terminating zero do not fit `bufferSize` bytes.
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);

// CFSTR("text"): a string that lives as long as the process and is never released.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the SDK's own name, which CFSTR expands to.
CFStringRef __CFStringMakeConstantString(const char* cStr);
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")

CF_EXTERN_C_END
