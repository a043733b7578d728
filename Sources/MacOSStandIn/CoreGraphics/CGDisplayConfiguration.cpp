/*
 * Answers the built-in query from the current simulated world's screens, as 1 or 0.
 */
#include "SimulatedMac/SimulatedWorld.h"

#include <CoreGraphics/CGDisplayConfiguration.h>

extern "C" {

boolean_t CGDisplayIsBuiltin(CGDirectDisplayID display) {
    return halcyra::sim::SimulatedWorld::current().screens().displayIsBuiltin(display) ? 1 : 0;
}

} // extern "C"
