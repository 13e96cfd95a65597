// The log's cost to its callers and its sustained rate, with a realistic
// event (a turn record with a URL, a bearer header, nested fields and a few
// hundred bytes of text, so cleaning has its usual work).
//
// BM_LogEvent: one `log_event` on the caller's thread: building the data,
// cleaning, the size cap, the trace look-up, the upload admission and the
// hand-off to the writer thread. Its queue is large enough here that no line
// is dropped while the writer catches up ("dropped" shows it).
//
// BM_BuildSampleData: building the event's data alone, the part of
// BM_LogEvent's figure that any caller pays whatever the log does.
//
// BM_SustainedLines: bursts of 100,000 lines from one or four threads, each
// burst timed until the writer has them all in the files; items per second
// are lines per second written, cleaning included. Lines a full queue
// dropped are counted in "dropped".
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "log/logger.h"
#include "log/writer.h"
#include "log_sample.h"

namespace {

using namespace tulv;

constexpr int kBurst = 100'000;

class BenchFolder {
public:
    BenchFolder() {
        char pattern[] = "/tmp/tulv-bench-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~BenchFolder() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void log_sample(const log::Logger& logger) {
    log::log_event(logger, log::LogModule::conversation, log::LogLevel::info, "turn_finished",
                   std::string(bench::kSampleRequestId), bench::realistic_log_data());
}

void BM_LogEvent(benchmark::State& state) {
    const BenchFolder dir;
    log::LogWriter writer({std::size_t{1} << 22, std::size_t{4} << 30});
    const log::Logger logger(dir.path(), "0190f5e2a1b27c3d8e4f5a6b7c8d9e0f", log::kFileLimit, &writer);
    for (auto _ : state) log_sample(logger);
    writer.flush(std::chrono::minutes(5));
    state.SetItemsProcessed(state.iterations());
    state.counters["dropped"] = static_cast<double>(bench::dropped_log_lines(dir.path()));
}
BENCHMARK(BM_LogEvent)->Unit(benchmark::kMicrosecond);

void BM_BuildSampleData(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bench::realistic_log_data());
}
BENCHMARK(BM_BuildSampleData)->Unit(benchmark::kMicrosecond);

void BM_SustainedLines(benchmark::State& state) {
    const BenchFolder dir;
    log::LogWriter writer;
    const log::Logger logger(dir.path(), "0190f5e2a1b27c3d8e4f5a6b7c8d9e0f", log::kFileLimit, &writer);
    const auto callers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int t = 0; t < callers; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kBurst / callers; ++i) log_sample(logger);
            });
        for (auto& thread : threads) thread.join();
        writer.flush(std::chrono::minutes(5));
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    state.counters["dropped"] = static_cast<double>(bench::dropped_log_lines(dir.path()));
}
BENCHMARK(BM_SustainedLines)->ArgName("callers")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
