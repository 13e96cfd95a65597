// What desktop awareness costs on its own thread: one attention tick with a
// steady window in front (the path of every second while the player works),
// as a share of the idle budget of 0.5 % of one core at one tick a second
// (`budget_share`, 1.0 = the whole budget; the desktop's own queries come on
// top, measured by the tray benchmark's full-screen check); and the summary
// of a day of 5,000 spans, which the upload builds at every pass.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "desktop/attention_loop.h"
#include "desktop/day_summary.h"

namespace {

using namespace tulv::desktop;

class SteadySenses final : public Senses {
public:
    tulv::Result<std::optional<ForegroundInfo>> read_foreground(bool) override {
        return std::optional<ForegroundInfo>{ForegroundInfo{{"Editor", "notes.txt - Editor", "editor"}, false, 1}};
    }
    Presence presence() override { return {}; }
    bool sound_playing() override { return false; }
};

// A second per tick, stepped by the benchmark.
struct TickClock final : attention_loop::Clock {
    std::int64_t unix_now() override { return now; }
    day_file::Instant instant() override { return day_file::Instant(std::chrono::seconds(now)); }
    std::int64_t now = 1'780'000'000;
};

struct NoDays final : recorded_day::DayWatcher {
    void day_changed() override {}
};

void AttentionTick(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "tulv-attention-bench";
    recorded_day::ActivityStore store(dir, tulv::log::Logger(dir / "logs", "bench"));
    SteadySenses senses;
    TickClock clock;
    NoDays days;
    attention_loop::AttentionRecorder recorder(store, senses, clock, days);
    const auto settings = attention_settings::default_attention_settings();
    for (auto _ : state) {
        ++clock.now;
        benchmark::DoNotOptimize(recorder.tick(settings, true));
    }
    // Seconds of work per second of ticks, against 0.005.
    state.counters["budget_share"] =
        benchmark::Counter(double(state.iterations()) * 0.005, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    std::filesystem::remove_all(dir);
}
BENCHMARK(AttentionTick);

void SummaryOfABusyDay(benchmark::State& state) {
    day_file::DayFile day;
    for (int i = 0; i < 5'000; ++i)
        day.spans.push_back({"App " + std::to_string(i % 40), "app" + std::to_string(i % 40), "Window " + std::to_string(i),
                             i * 15, i * 15 + 10 + i % 50});
    for (auto _ : state) benchmark::DoNotOptimize(day_summary::day_summary(day, 80'000));
}
BENCHMARK(SummaryOfABusyDay);

}  // namespace
