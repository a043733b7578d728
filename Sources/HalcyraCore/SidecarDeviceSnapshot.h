#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halcyra {

// One Sidecar device as the device layer copied it out of the framework.
struct SidecarDeviceSnapshot {
    std::string id;
    std::string name;
    std::string model;
    bool isRealityDevice = false;
    bool offersAdditionalDisplay = false;
    std::uint64_t status = 0;

    friend bool operator==(const SidecarDeviceSnapshot&, const SidecarDeviceSnapshot&) = default;

    // Picks the Vision Pro out of a device list in the framework's order, narrowed by the
    // user's raw keyword when one is set.
    static std::optional<SidecarDeviceSnapshot>
    selectVisionPro(const std::vector<SidecarDeviceSnapshot>& from,
                    const std::optional<std::string>& customKeyword);
};

} // namespace halcyra
