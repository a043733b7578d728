#pragma once

namespace halcyra::sim {

// As on a Mac, keeps the headset's display on the simulated screen list exactly while a device
// of the world is connected. Each stand-in framework calls it once when it is loaded.
void followConnectionsWithVirtualDisplay();

} // namespace halcyra::sim
