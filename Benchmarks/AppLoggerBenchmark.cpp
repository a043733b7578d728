// Caller-side cost of logging and the logger's sustained write rate to a real file.
#include "HalcyraCore/AppLogger.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using halcyra::AppLogger;
using Clock = std::chrono::steady_clock;

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "halcyra-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

void waitUntilWritten(AppLogger& logger) {
    std::promise<void> written;
    logger.flush([&written] { written.set_value(); });
    written.get_future().wait();
}

const std::string& sampleMessage(int64_t kind) {
    // A typical state line, and a long multi-line one like a diagnostic dump entry.
    static const std::string typical =
        "State transition [sidecarSnapshotUpdated]: armed -> connecting(attempt=1)";
    static const std::string multiLine = [] {
        std::string text;
        for (int i = 0; i < 4; ++i) {
            text += "device[" + std::to_string(i) +
                    "] name=Apple Vision Pro model=RealityDevice14,1 status=available\r\n";
        }
        return text;
    }();
    return kind == 0 ? typical : multiLine;
}

void reportPercentiles(benchmark::State& state, std::vector<double>& samples) {
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) { return samples[static_cast<size_t>(q * (samples.size() - 1))]; };
    state.counters["p50_ns"] = at(0.50);
    state.counters["p99_ns"] = at(0.99);
    state.counters["max_ns"] = samples.back();
}

// Times each `info` call alone; the samples are in nanoseconds.
std::vector<double> timeInfoCalls(benchmark::State& state, AppLogger& logger,
                                  const std::string& message) {
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        auto start = Clock::now();
        logger.info(message);
        auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        samples.push_back(elapsed * 1e9);
    }
    return samples;
}

// Each call is timed on its own so the median is a per-call figure; the file work overlaps on
// the logger's queue exactly as in the running agent. Writing the backlog happens afterwards,
// untimed.
void BM_InfoCallerCost(benchmark::State& state) {
    TemporaryFolder folder;
    AppLogger logger(folder.path / "Halcyra.log", 5242880);
    const std::string& message = sampleMessage(state.range(0));
    std::vector<double> samples = timeInfoCalls(state, logger, message);
    waitUntilWritten(logger);
    reportPercentiles(state, samples);
}
BENCHMARK(BM_InfoCallerCost)->Arg(0)->Arg(1)->Iterations(200000)->UseManualTime();

// The queue is held up by a stalled task (a file that does not answer); callers must not notice.
void BM_InfoWhileWriterIsStalled(benchmark::State& state) {
    TemporaryFolder folder;
    AppLogger logger(folder.path / "Halcyra.log", 5242880);
    std::promise<void> unstall;
    std::shared_future<void> stalled = unstall.get_future().share();
    logger.flush([stalled] { stalled.wait(); });
    const std::string& message = sampleMessage(0);
    std::vector<double> samples = timeInfoCalls(state, logger, message);
    unstall.set_value();
    waitUntilWritten(logger);
    reportPercentiles(state, samples);
}
BENCHMARK(BM_InfoWhileWriterIsStalled)->Iterations(200000)->UseManualTime();

// Lines per second the queue writes to a real file, rotation included.
void BM_SustainedLinesPerSecond(benchmark::State& state) {
    TemporaryFolder folder;
    AppLogger logger(folder.path / "Halcyra.log", 5242880);
    const std::string& message = sampleMessage(0);
    constexpr int batch = 1000;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            logger.info(message);
        }
        waitUntilWritten(logger);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_SustainedLinesPerSecond)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
