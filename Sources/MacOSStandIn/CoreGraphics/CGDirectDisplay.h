// Stands for the SDK's <CoreGraphics/CGDirectDisplay.h>: display identifiers and the pixel size
// of a display.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <stddef.h>
#include <stdint.h>

CF_EXTERN_C_BEGIN

typedef uint32_t CGDirectDisplayID;

// The display's current size in pixels; 0 for an identifier that names no display.
size_t CGDisplayPixelsWide(CGDirectDisplayID display);
size_t CGDisplayPixelsHigh(CGDirectDisplayID display);

CF_EXTERN_C_END
