// Stands for the SDK's <CoreGraphics/CGSession.h>.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

CF_EXTERN_C_BEGIN

// The window server session of the caller, to be released; null outside a graphical session.
CFDictionaryRef CGSessionCopyCurrentDictionary(void);

// A Boolean: whether the session is the one on the console.
#define kCGSessionOnConsoleKey CFSTR("kCGSSessionOnConsoleKey")

CF_EXTERN_C_END
