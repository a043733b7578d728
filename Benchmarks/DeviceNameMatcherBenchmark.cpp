/*
 * Times three steps of finding a headset by name: normalizing one name, testing one name with or
 * without a keyword, and selecting from a whole device list. Each benchmark turns its range
 * arguments into inputs and a label before the loop, so only the matcher or selection call is
 * timed. The name benchmarks share one table and index it unchecked, so their registered ranges
 * must stay within it.
 */
#include "HalcyraCore/DeviceNameMatcher.h"
#include "HalcyraCore/SidecarDeviceSnapshot.h"

#include <benchmark/benchmark.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using halcyra::DeviceNameMatcher;
using halcyra::SidecarDeviceSnapshot;

const std::vector<std::string>& names() {
    // Built on the first call, which comes before any timed loop; callers keep references into it,
    // so it must outlive them.
    static const std::vector<std::string> all = {
        "Apple Vision Pro",
        "Jane\u2019s Apple Vision Pro",
        "iPad Pro (12.9-inch)",
        "  Lab\u2019s\u00A0Apple   Vision Pro ",
        "\uFF21\uFF50\uFF50\uFF4C\uFF45\u3000\uFF36\uFF49\uFF53\uFF49\uFF4F\uFF4E",
    };
    return all;
}

void BM_normalize(benchmark::State& state) {
    const std::string& name = names()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(name);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DeviceNameMatcher::normalize(name));
    }
}
// Covers indexes 0 to 4, the whole table; widen it when adding a name.
BENCHMARK(BM_normalize)->DenseRange(0, 4);

void BM_matchesVisionPro(benchmark::State& state) {
    const std::string& name = names()[static_cast<std::size_t>(state.range(0))];
    const std::optional<std::string> keyword =
        state.range(1) ? std::optional<std::string>("Jane\u2019s") : std::nullopt;
    state.SetLabel(name + (keyword ? " / keyword" : ""));
    for (auto _ : state) {
        benchmark::DoNotOptimize(DeviceNameMatcher::matchesVisionPro(name, keyword));
    }
}
// Three names by two keyword settings gives six runs; the padded and full-width names at 3 and 4
// are left out.
BENCHMARK(BM_matchesVisionPro)->ArgsProduct({{0, 1, 2}, {0, 1}});

SidecarDeviceSnapshot device(std::string name, std::string model, bool isRealityDevice) {
    SidecarDeviceSnapshot snapshot;
    // The size is read before the move below empties the name. "Kitchen iPad" has 12 bytes, so its
    // id ends in 100000000012.
    snapshot.id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + name.size());
    snapshot.name = std::move(name);
    snapshot.model = std::move(model);
    snapshot.isRealityDevice = isRealityDevice;
    return snapshot;
}

// Eight devices with the headset last. The flagged list is what the framework usually reports;
// the unflagged one forces the name fallback over every device.
std::vector<SidecarDeviceSnapshot> deviceList(bool flagHeadset) {
    return {
        device("Jane\u2019s iPhone", "iPhone15,2", false),
        device("iPad Pro (12.9-inch)", "iPad13,8", false),
        device("Kitchen iPad", "iPad12,1", false),
        device("Living Room Apple TV", "AppleTV14,1", false),
        device("Studio MacBook Pro", "Mac15,3", false),
        device("Office HomePod", "AudioAccessory6,1", false),
        device("Jane\u2019s Apple Watch", "Watch6,1", false),
        device("Jane\u2019s Apple Vision Pro", flagHeadset ? "RealityDevice14,1" : "Unknown",
               flagHeadset),
    };
}

void BM_selectVisionPro(benchmark::State& state) {
    // Argument 0 sets the headset's flag and model; argument 1 adds the keyword.
    const std::vector<SidecarDeviceSnapshot> devices = deviceList(state.range(0) != 0);
    const std::optional<std::string> keyword =
        state.range(1) ? std::optional<std::string>("Jane\u2019s") : std::nullopt;
    state.SetLabel(std::string(state.range(0) ? "flagged" : "by name") +
                   (keyword ? " / keyword" : ""));
    for (auto _ : state) {
        benchmark::DoNotOptimize(SidecarDeviceSnapshot::selectVisionPro(devices, keyword));
    }
}
BENCHMARK(BM_selectVisionPro)->ArgsProduct({{1, 0}, {0, 1}});

} // namespace

BENCHMARK_MAIN();
