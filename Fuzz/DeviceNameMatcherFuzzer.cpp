// Name matching and the choice of the Vision Pro out of a device list, on any texts.
#include "Fuzz/FuzzCheck.h"
#include "HalcyraCore/DeviceNameMatcher.h"
#include "HalcyraCore/SidecarDeviceSnapshot.h"
#include "HalcyraCore/UnicodeText.h"

#include <algorithm>

namespace {

using halcyra::DeviceNameMatcher;
using halcyra::isWellFormedUtf8;
using halcyra::SidecarDeviceSnapshot;
using halcyra::fuzz::InputReader;

} // namespace

// Builds an optional keyword and up to eight devices from the input bytes, then checks name
// normalization, keyword matching and the final choice against rules that hold for any text. A
// broken rule aborts the process, so a return of 0 means that every check passed. The order of the
// reads fixes the input layout, and changing it gives saved inputs a different meaning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const unsigned flags = input.byte();
    // Read even when the flag leaves the keyword out, so the devices start at the same byte either
    // way.
    const std::string keywordText = input.text();
    const std::optional<std::string> keyword =
        flags & 1 ? std::optional<std::string>(keywordText) : std::nullopt;
    std::vector<SidecarDeviceSnapshot> devices;
    // Each round takes at least the flag byte, so the loop ends; bytes after the eighth device go
    // unread.
    while (!input.atEnd() && devices.size() < 8) {
        SidecarDeviceSnapshot device;
        const unsigned deviceFlags = input.byte();
        device.isRealityDevice = deviceFlags & 1;
        device.offersAdditionalDisplay = deviceFlags & 2;
        // Bit 2 is shared with the model choice below: 0x07 sets both Booleans, gives status 1 and
        // reads a model.
        device.status = deviceFlags >> 2;
        device.id = "device-" + std::to_string(devices.size());
        device.name = input.text();
        device.model = deviceFlags & 4 ? input.text() : "";
        devices.push_back(std::move(device));
    }

    for (const auto& device : devices) {
        const std::string normalized = DeviceNameMatcher::normalize(device.name);
        // The name may hold any bytes but NUL, broken UTF-8 included, yet its normalized form must
        // be well formed.
        HALCYRA_FUZZ_CHECK(isWellFormedUtf8(normalized), device.name);
        HALCYRA_FUZZ_CHECK(normalized.empty() ||
                               (normalized.front() != ' ' && normalized.back() != ' '),
                           normalized);
        HALCYRA_FUZZ_CHECK(normalized.find("  ") == std::string::npos, normalized);
        // An empty keyword is no keyword; a name always contains itself as the keyword.
        const bool matches = DeviceNameMatcher::matchesVisionPro(device.name, keyword);
        if (keyword && DeviceNameMatcher::normalize(*keyword).empty()) {
            HALCYRA_FUZZ_CHECK(matches == DeviceNameMatcher::matchesVisionPro(device.name, {}),
                               device.name);
        }
        // Two exceptions: a name that normalizes to nothing, and a known other device, which not
        // even its own name as keyword makes match.
        HALCYRA_FUZZ_CHECK(
            DeviceNameMatcher::matchesVisionPro(device.name, device.name) ==
                (!normalized.empty() && !DeviceNameMatcher::isKnownNonVisionDevice(device.name)),
            device.name);
    }
    // The choice is one of the devices offered, or none.
    const auto chosen = SidecarDeviceSnapshot::selectVisionPro(devices, keyword);
    HALCYRA_FUZZ_CHECK(!chosen ||
                           std::find(devices.begin(), devices.end(), *chosen) != devices.end(),
                       "chose a device not offered");
    HALCYRA_FUZZ_CHECK(!devices.empty() || !chosen, "chose from an empty list");
    return 0;
}
