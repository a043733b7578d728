// Stands for the SDK's <CoreGraphics/CGDisplayConfiguration.h>.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
