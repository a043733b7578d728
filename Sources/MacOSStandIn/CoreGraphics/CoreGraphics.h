// Stands for the SDK's <CoreGraphics/CoreGraphics.h>: the display and session calls the backend
// makes.
#pragma once

#include <CoreGraphics/CGDirectDisplay.h>
#include <CoreGraphics/CGDisplayConfiguration.h>
#include <CoreGraphics/CGSession.h>
