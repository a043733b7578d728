// Not an SDK header: what the stand-in's Unicode key layout data holds, shared by its text input
// sources and its key translation. The data of a real source is the layout's own table; here its
// bytes lead to the simulated layout, which the world translates with.
#pragma once

#include "Platform/KeyboardLayouts.h"

struct HalcyraStandInKeyLayoutData {
    // Owned by the input source the data came from, and valid while that source is held.
    const halcyra::platform::UCKeyboardLayout* simulatedLayout;
};
