// Stands for the SDK's <CoreGraphics/CGDirectDisplay.h>.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
