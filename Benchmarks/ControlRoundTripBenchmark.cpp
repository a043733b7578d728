// One control request's round trip, as halcyra-sim makes it: over the socket to the I/O
// thread, through the main queue to the command and back. The main thread runs the main loop
// the whole time, as in the agent; the benchmarks run on a thread of their own.
#include "Dispatch/MainQueue.h"
#include "Dispatch/RunLoop.h"
#include "SimulatedMac/SimulatedPlatform.h"
#include "SimulatedMacControl/ControlClient.h"
#include "SimulatedMacControl/ControlServer.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using halcyra::sim::ControlClient;

fs::path socketPath;

void roundTrip(benchmark::State& state, const char* command) {
    ControlClient client;
    std::string error;
    if (!client.connect(socketPath, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        auto answer = client.request(command, nlohmann::json::object(), 10, error);
        if (!answer || !answer->ok) {
            state.SkipWithError("no answer");
            return;
        }
        benchmark::DoNotOptimize(answer);
    }
}

void BM_StatusRoundTrip(benchmark::State& state) {
    roundTrip(state, "status");
}
BENCHMARK(BM_StatusRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_HeadsetsRoundTrip(benchmark::State& state) {
    roundTrip(state, "headsets");
}
BENCHMARK(BM_HeadsetsRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string pattern = (fs::temp_directory_path() / "halcyra-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return 1;
    }
    const fs::path folder = pattern;
    socketPath = folder / "control.sock";
    int status = 0;
    {
        halcyra::sim::SimulatedPlatform platform({nullptr, folder / "defaults.plist"});
        std::string error;
        auto server =
            halcyra::sim::ControlServer::start(platform, {socketPath, {}, std::nullopt}, error);
        if (!server) {
            std::cerr << error << "\n";
            status = 1;
        } else {
            std::thread runner([] {
                benchmark::RunSpecifiedBenchmarks();
                halcyra::dispatch::RunLoop::main().stop();
            });
            halcyra::dispatch::RunLoop::main().run();
            runner.join();
        }
    }
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}
