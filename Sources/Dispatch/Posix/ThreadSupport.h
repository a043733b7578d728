#pragma once

#include <string>

namespace halcyra::dispatch {

// The few thread calls that differ between systems: ThreadSupport.cpp beside this header is the
// Linux implementation, Mac/ThreadSupport.cpp the macOS one; the build takes the one it runs on.

// True on the process's first thread, the one that runs the main run loop.
bool isMainThread();

// Names the calling thread for debuggers and crash reports, cut to what the system keeps.
void nameCurrentThread(const std::string& name);

} // namespace halcyra::dispatch
