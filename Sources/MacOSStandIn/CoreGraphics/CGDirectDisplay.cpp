// The display queries answer from the simulated Mac's screens, as the window server would from
// the attached displays.

#include "SimulatedMac/SimulatedWorld.h"

#include <CoreGraphics/CGDirectDisplay.h>

extern "C" {

size_t CGDisplayPixelsWide(CGDirectDisplayID display) {
    return halcyra::sim::SimulatedWorld::current().screens().displayPixelsWide(display);
}

size_t CGDisplayPixelsHigh(CGDirectDisplayID display) {
    return halcyra::sim::SimulatedWorld::current().screens().displayPixelsHigh(display);
}

} // extern "C"
