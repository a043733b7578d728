// The bridge over the stand-in framework: from a device-change notification to the framework's
// connect call, one refresh over twenty devices, and the main thread's calls while a framework
// connect blocks.
#include "Dispatch/RunLoop.h"
#include "Halcyra/SidecarNativeBridge.h"
#include "SimulatedMac/SidecarWorld.h"
#include "SimulatedMac/SimDynamicLoader.h"
#include "SimulatedMac/SimulatedPlatform.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using halcyra::SidecarNativeBridge;
using halcyra::dispatch::RunLoop;
using halcyra::sim::SidecarWorld;
using halcyra::sim::SimSidecarDevice;
using halcyra::sim::SimulatedWorld;
using Clock = std::chrono::steady_clock;

constexpr const char* visionProID = "6F1C9A52-7D3B-4E8A-9C21-0B5D7E4F3A10";

// A logger, defaults file and loaded stand-in framework for one benchmark run.
class Fixture {
public:
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "halcyra-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder_ = pattern;
        logger_ = std::make_unique<halcyra::AppLogger>(folder_ / "Halcyra.log", 5 * 1024 * 1024);
        platform_ = std::make_unique<halcyra::sim::SimulatedPlatform>(
            halcyra::sim::SimulatedPlatform::Options{nullptr, folder_ / "defaults.plist"});
        if (halcyra::sim::SimDynamicLoader().openLazy(SidecarNativeBridge::frameworkPath) ==
            nullptr) {
            throw std::runtime_error("the stand-in framework is missing");
        }
        SimulatedWorld::current().sidecar().reset();
        bridge = SidecarNativeBridge::create(platform_->platform(), std::nullopt, *logger_);
    }
    ~Fixture() {
        bridge.reset();
        SimulatedWorld::current().sidecar().reset();
        RunLoop::main().runFor(0.05);
        RunLoop::main().discardAll();
        platform_.reset();
        logger_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::shared_ptr<SidecarNativeBridge> bridge;

private:
    fs::path folder_;
    std::unique_ptr<halcyra::AppLogger> logger_;
    std::unique_ptr<halcyra::sim::SimulatedPlatform> platform_;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

// A headset comes into range; the owner's snapshot callback asks to connect at once, as the
// controller does. Measured from the world's change (which posts the notifications) to the
// framework's connect call reaching the stand-in, which connects inside the call.
void BM_NotificationToConnectCall(benchmark::State& state) {
    Fixture fixture;
    auto& world = SimulatedWorld::current().sidecar();
    world.setConnectBehaviour(SidecarWorld::CompleteSynchronously{});
    auto& bridge = *fixture.bridge;
    bridge.setPollingAllowed(false); // only notifications lead to refreshes here
    std::atomic<bool> reached{false};
    Clock::time_point reachedAt;
    const auto observer = world.addConnectedObserver([&](SidecarWorld::DeviceKey, bool connected) {
        if (connected && !reached.load()) {
            reachedAt = Clock::now();
            reached.store(true);
        }
    });
    bool absentReported = false;
    bridge.onSnapshotUpdate = [&](const auto& available, const auto& connected) {
        absentReported = !available;
        if (available && !connected) {
            bridge.connectVisionPro(available->id, std::nullopt, 0, nullptr);
        }
    };
    bridge.startMonitoring();
    RunLoop::main().runUntil([&] { return absentReported; }, 10);

    std::vector<double> latencies;
    for (auto _ : state) {
        reached.store(false);
        const auto start = Clock::now();
        const auto key = world.addDevice(SimSidecarDevice::visionPro(visionProID));
        RunLoop::main().runUntil([&] { return reached.load(); }, 10);
        const double seconds = std::chrono::duration<double>(reachedAt - start).count();
        latencies.push_back(seconds);
        state.SetIterationTime(seconds);

        absentReported = false;
        world.removeDevice(key);
        RunLoop::main().runUntil([&] { return absentReported; }, 10);
    }
    world.removeConnectedObserver(observer);
    state.counters["p50_ms"] = percentile(latencies, 0.50) * 1e3;
    state.counters["p99_ms"] = percentile(latencies, 0.99) * 1e3;
    state.counters["max_ms"] = percentile(latencies, 1.0) * 1e3;
}
BENCHMARK(BM_NotificationToConnectCall)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// One explicit refresh (relay fetch, both lists, selection, cache, report) over twenty devices,
// the headset last. Refreshes are queued in batches and the queue is waited for once per batch,
// so the figure is the bridge queue's own time per refresh, not two thread wake-ups.
void BM_RefreshOverTwentyDevices(benchmark::State& state) {
    constexpr int batch = 64;
    Fixture fixture;
    auto& world = SimulatedWorld::current().sidecar();
    for (int i = 0; i < 19; ++i) {
        world.addDevice(
            SimSidecarDevice::make("00000000-0000-4000-8000-0000000000" + std::to_string(10 + i),
                                   "Studio iPad " + std::to_string(i), "iPad13,8", false));
    }
    world.addDevice(SimSidecarDevice::visionPro(visionProID));
    auto& bridge = *fixture.bridge;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i) {
            bridge.triggerRelayRefresh("benchmark");
        }
        bridge.waitForBridgeQueueForTesting();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count() / batch);
        RunLoop::main().runUntilIdle(); // the reports queued for the owner, not timed
    }
    benchmark::DoNotOptimize(bridge.currentSnapshots());
}
BENCHMARK(BM_RefreshOverTwentyDevices)
    ->UseManualTime()
    ->MinTime(0.05) // of manual time, a 64th of the real time a batch takes
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// The main thread's calls while the connect thread waits out a framework call that never
// reports: none of them may wait for it.
void BM_MainThreadCallsDuringBlockedConnect(benchmark::State& state) {
    Fixture fixture;
    auto& world = SimulatedWorld::current().sidecar();
    world.addDevice(SimSidecarDevice::visionPro(visionProID));
    world.setConnectBehaviour(SidecarWorld::NeverComplete{});
    auto& bridge = *fixture.bridge;
    bridge.connectVisionPro(std::nullopt, std::nullopt, 0, nullptr);
    while (world.pendingCount() == 0) {
        std::this_thread::yield();
    }
    const int which = static_cast<int>(state.range(0));
    bool flag = false;
    for (auto _ : state) {
        flag = !flag;
        switch (which) {
        case 0:
            benchmark::DoNotOptimize(bridge.currentSnapshots());
            break;
        case 1:
            bridge.setCustomKeyword(flag ? std::optional<std::string>("office") : std::nullopt);
            break;
        case 2:
            bridge.setPollingAllowed(flag);
            break;
        default:
            bridge.setVirtualDisplayActive(flag);
            break;
        }
    }
    state.SetLabel(which == 0   ? "currentSnapshots"
                   : which == 1 ? "setCustomKeyword"
                   : which == 2 ? "setPollingAllowed"
                                : "setVirtualDisplayActive");
    bridge.cancelPendingConnect();
    world.completePending();
}
BENCHMARK(BM_MainThreadCallsDuringBlockedConnect)->DenseRange(0, 3)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
