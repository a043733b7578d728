// Stands for the SDK's <HIToolbox/TextInputSources.h>: the current keyboard layout and its
// Unicode key layout data.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

// A CoreFoundation object: released with CFRelease.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the SDK's own tag, which its users may name.
typedef struct __TISInputSource* TISInputSourceRef;

// The key of a CFDataRef whose bytes are the source's UCKeyboardLayout.
extern const CFStringRef kTISPropertyUnicodeKeyLayoutData;

// Follows the Copy rule; NULL when there is no keyboard layout.
TISInputSourceRef TISCopyCurrentKeyboardLayoutInputSource(void);

// Follows the Get rule: the value belongs to the source. NULL when the source lacks the property.
void* TISGetInputSourceProperty(TISInputSourceRef inputSource, CFStringRef propertyKey);

#ifdef __cplusplus
}
#endif
