/*
 * Stateless conversions: booleans to log text, device pairs to the plain snapshots that selection
 * works on, and two clock points to fractional seconds.
 */
#pragma once

#include "Dispatch/Clock.h"
#include "HalcyraCore/SidecarDeviceSnapshot.h"
#include "HalcyraCore/SidecarRuntimeSafety.h"

#include <chrono>
#include <vector>

// Small pieces the bridge's files share.
namespace halcyra::bridgeSupport {

inline const char* boolText(bool value) {
    return value ? "true" : "false";
}

// Keeps order and length, so index i matches in both lists.
inline std::vector<SidecarDeviceSnapshot>
snapshotsOf(const std::vector<SidecarRuntimeSafety::DevicePair>& pairs) {
    std::vector<SidecarDeviceSnapshot> snapshots;
    snapshots.reserve(pairs.size());
    for (const auto& pair : pairs) {
        snapshots.push_back(pair.snapshot);
    }
    return snapshots;
}

// Negative if `later` comes first; 1500 ms apart gives 1.5.
inline double secondsSince(dispatch::Clock::time_point earlier, dispatch::Clock::time_point later) {
    return std::chrono::duration<double>(later - earlier).count();
}

} // namespace halcyra::bridgeSupport
