#pragma once

namespace halcyra::sim {

class SimulatedWorld;

// As on a Mac, keeps the headset's display on the world's screen list exactly while a device of
// the world is connected. Each stand-in framework calls it once per world it is loaded into.
void followConnectionsWithVirtualDisplay(SimulatedWorld& world);

} // namespace halcyra::sim
