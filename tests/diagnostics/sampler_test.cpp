#include "diagnostics/sampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace tulv::diagnostics::sampler {
namespace {

using namespace std::chrono_literals;
using perf::Clock;

// The loop on a clock that each tick moves one second on; the stop comes
// once `run_for` has passed since the window began. Each measurement reads
// one more per cent and MiB than the last.
struct LoopRun final : Hooks {
    explicit LoopRun(Clock::duration run_for, Clock::duration window_age_at_start = 0s) {
        const auto start = Clock::time_point{} + 1h;
        time = start;
        Guarded<perf::Figures> figures(perf::Figures{.window_start = start - window_age_at_start});
        stop_at = start + run_for;
        run(figures, *this, [this] {
            if (time >= stop_at) return false;
            time += 1s;
            ++ticks;
            return true;
        });
        left = **figures.lock();
    }
    Clock::time_point now() override { return time; }
    perf::Usage measure() override {
        ++measured;
        return perf::Usage{.rss_mb = measured, .cpu_pct = static_cast<double>(measured)};
    }
    void summary(const perf::Figures& closed, std::uint64_t window_sec) override {
        summaries.push_back({closed, window_sec});
    }

    Clock::time_point time;
    Clock::time_point stop_at;
    int ticks = 0;
    std::uint64_t measured = 0;
    std::vector<std::pair<perf::Figures, std::uint64_t>> summaries;
    perf::Figures left;
};

TEST(Sampler, TheLastWindowIsSummarisedOnlyFromThirtySeconds) {
    const LoopRun short_run(29s);
    EXPECT_TRUE(short_run.summaries.empty());
    // Only the priming measurement: no round finished.
    EXPECT_EQ(short_run.measured, 1u);

    const LoopRun r(31s);
    ASSERT_EQ(r.summaries.size(), 1u);
    EXPECT_EQ(r.summaries[0].second, 31u);
    // One round: the primer is dropped, the second measurement counts.
    EXPECT_EQ(r.summaries[0].first.cpu_samples, 1u);
    EXPECT_EQ(r.summaries[0].first.cpu_total, 2.0);
    EXPECT_EQ(r.summaries[0].first.rss_peak_mb, 2u);
    // The stop is seen at the next tick, not a round later.
    EXPECT_EQ(r.ticks, 31);
}

TEST(Sampler, AWindowClosesAtTheFirstRoundPastThreeHundredSeconds) {
    // The window began 20 s before the thread: rounds end 50, 80, ... s into it.
    const LoopRun r(640s, 20s);
    ASSERT_EQ(r.summaries.size(), 3u);
    EXPECT_EQ(r.summaries[0].second, 320u);
    EXPECT_EQ(r.summaries[0].first.cpu_samples, 10u);
    EXPECT_EQ(r.summaries[0].first.cpu_peak, 11.0);
    EXPECT_EQ(r.summaries[0].first.rss_peak_mb, 11u);
    // The next window starts at the close, with nothing carried over.
    EXPECT_EQ(r.summaries[1].second, 300u);
    EXPECT_EQ(r.summaries[1].first.cpu_samples, 10u);
    EXPECT_EQ(r.summaries[1].first.cpu_total, 12.0 + 13 + 14 + 15 + 16 + 17 + 18 + 19 + 20 + 21);
    // The stop 40 s into the third window summarises its one sample.
    EXPECT_EQ(r.summaries[2].second, 40u);
    EXPECT_EQ(r.summaries[2].first.cpu_samples, 1u);
    EXPECT_EQ(r.left.cpu_samples, 0u);
}

TEST(Sampler, APoisonedWindowSkipsRoundsAndWritesNoLastSummary) {
    const auto start = Clock::time_point{} + 1h;
    Guarded<perf::Figures> figures(perf::Figures{.window_start = start});
    try {
        auto lock = figures.lock();
        throw std::runtime_error("broken");
    } catch (const std::runtime_error&) {
    }
    // Every summary is counted; none may come while the lock is broken.
    struct Counted final : Hooks {
        Clock::time_point now() override { return time; }
        perf::Usage measure() override { return perf::Usage{.rss_mb = static_cast<std::uint64_t>(++measured)}; }
        void summary(const perf::Figures&, std::uint64_t) override { ++summaries; }

        Clock::time_point time;
        int summaries = 0;
        int measured = 0;
    } hooks;
    hooks.time = start;
    int& summaries = hooks.summaries;
    int& measured = hooks.measured;
    run(figures, hooks, [&] {
        if (hooks.time >= start + 400s) return false;
        hooks.time += 1s;
        return true;
    });
    EXPECT_EQ(summaries, 0);
    // The rounds still ran.
    EXPECT_EQ(measured, 1 + 13);
}

TEST(Sampler, TheThreadEndsPromptlyAtTheStop) {
    Guarded<perf::Figures> figures(perf::Figures{.window_start = Clock::now()});
    std::atomic<int> measured{0};
    Sampler sampler;
    // The real clock; each measurement counted.
    struct Counted final : Hooks {
        explicit Counted(std::atomic<int>& measured) : measured(measured) {}
        Clock::time_point now() override { return Clock::now(); }
        perf::Usage measure() override {
            ++measured;
            return perf::Usage{};
        }
        void summary(const perf::Figures&, std::uint64_t) override {}

        std::atomic<int>& measured;
    };
    ASSERT_TRUE(sampler.start(figures, std::make_unique<Counted>(measured)));
    // The join returns at once because the stop wakes the one-second sleep;
    // a hang here is the fault this test catches (the test's time limit).
    sampler.stop_and_join();
    sampler.stop_and_join();
    EXPECT_LE(measured.load(), 1);
}

}  // namespace
}  // namespace tulv::diagnostics::sampler
