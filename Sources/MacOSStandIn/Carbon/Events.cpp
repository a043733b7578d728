#include "SimulatedMac/SimulatedWorld.h"

#include <Carbon/Events.h>

extern "C" UInt8 LMGetKbdType(void) {
    // A keyboard type is one byte on a Mac; the world's is a plain number.
    return static_cast<UInt8>(
        halcyra::sim::SimulatedWorld::current().keyboardLayouts().getKbdType());
}
