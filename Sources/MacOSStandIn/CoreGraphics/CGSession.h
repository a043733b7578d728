// Stands for the SDK's <CoreGraphics/CGSession.h>.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
