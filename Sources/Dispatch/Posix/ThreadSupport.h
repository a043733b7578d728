#pragma once

#include <string>

namespace halcyra::dispatch {

// The few thread calls that differ between systems; this is the Linux implementation.

// True on the process's first thread, the one that runs the main run loop.
bool isMainThread();

// Names the calling thread for debuggers and crash reports, cut to what the system keeps.
void nameCurrentThread(const std::string& name);

} // namespace halcyra::dispatch
