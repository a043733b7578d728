#include "HalcyraCore/SidecarDeviceSnapshot.h"

#include "HalcyraCore/DeviceNameMatcher.h"
#include "HalcyraCore/TextSearch.h"

#include <cstddef>

namespace halcyra {

std::optional<SidecarDeviceSnapshot>
SidecarDeviceSnapshot::selectVisionPro(const std::vector<SidecarDeviceSnapshot>& from,
                                       const std::optional<std::string>& customKeyword) {
    const std::string keyword =
        customKeyword ? DeviceNameMatcher::normalize(*customKeyword) : std::string();

    // Each name is normalized at most once, however many of the steps below look at it.
    std::vector<std::optional<std::string>> normalizedNames(from.size());
    auto normalizedName = [&](std::size_t index) -> const std::string& {
        if (!normalizedNames[index]) {
            normalizedNames[index] = DeviceNameMatcher::normalize(from[index].name);
        }
        return *normalizedNames[index];
    };

    // A device is a candidate on its flag or its model alone; the model is only lower-cased.
    std::vector<std::size_t> candidates;
    for (std::size_t index = 0; index < from.size(); ++index) {
        const SidecarDeviceSnapshot& device = from[index];
        if (device.isRealityDevice ||
            contains(DeviceNameMatcher::lowercased(device.model), "realitydevice")) {
            candidates.push_back(index);
        }
    }

    if (!candidates.empty()) {
        if (keyword.empty()) {
            for (std::size_t index : candidates) {
                if (from[index].isRealityDevice) {
                    return from[index];
                }
            }
            return from[candidates.front()];
        }
        for (std::size_t index : candidates) {
            if (from[index].isRealityDevice && contains(normalizedName(index), keyword)) {
                return from[index];
            }
        }
        for (std::size_t index : candidates) {
            if (contains(normalizedName(index), keyword)) {
                return from[index];
            }
        }
        // No candidate carries the keyword: fall through to the names of all devices.
    }

    // The name rule normalizes the keyword it is given, so the already normalized keyword is
    // normalized once more here to give the rule exactly what it would see.
    const std::string matchKeyword =
        keyword.empty() ? std::string() : DeviceNameMatcher::normalize(keyword);
    std::vector<std::size_t> eligible;
    for (std::size_t index = 0; index < from.size(); ++index) {
        if (!DeviceNameMatcher::isKnownNonVisionNormalized(normalizedName(index))) {
            eligible.push_back(index);
        }
    }
    for (std::size_t index : eligible) {
        const std::string& name = normalizedName(index);
        if (DeviceNameMatcher::isExplicitVisionName(name) &&
            DeviceNameMatcher::matchesVisionProNormalized(name, matchKeyword)) {
            return from[index];
        }
    }
    for (std::size_t index : eligible) {
        if (DeviceNameMatcher::matchesVisionProNormalized(normalizedName(index), matchKeyword)) {
            return from[index];
        }
    }
    return std::nullopt;
}

} // namespace halcyra
