#pragma once

#include <filesystem>

namespace halcyra::standin {

// The folder that stands for "/" of the OS this stand-in plays, for the Mac backend's absolute
// system paths (the private framework, /bin/launchctl): $HALCYRA_SIM_ROOT when set, as for the
// simulated backend, else the build tree's root, which holds the Objective-C stand-in of the
// headset framework and the stand-in launchctl.
std::filesystem::path systemRoot();

} // namespace halcyra::standin
