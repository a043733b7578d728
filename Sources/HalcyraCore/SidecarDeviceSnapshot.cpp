#include "HalcyraCore/SidecarDeviceSnapshot.h"

namespace halcyra {

// Placeholder until the name rules land: no device is taken for a Vision Pro.
std::optional<SidecarDeviceSnapshot>
SidecarDeviceSnapshot::selectVisionPro(const std::vector<SidecarDeviceSnapshot>&,
                                       const std::optional<std::string>&) {
    return std::nullopt;
}

} // namespace halcyra
