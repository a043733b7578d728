// Stands for the SDK's <CoreGraphics/CGDisplayConfiguration.h>: the built-in flag of a display.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CGDirectDisplay.h>
#include <mach/boolean.h>

CF_EXTERN_C_BEGIN

// Non-zero for a built-in panel; zero for any other display and for an unknown identifier.
boolean_t CGDisplayIsBuiltin(CGDirectDisplayID display);

CF_EXTERN_C_END
