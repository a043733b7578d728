#pragma once

#include <string>

namespace halcyra::platform {

// The system's description of an errno value, as strerror gives it, but safe to call from any
// thread: strerror may hand back a buffer that another thread's call overwrites.
std::string errorText(int error);

} // namespace halcyra::platform
