#include "diagnostics/perf.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/app.h"
#include "support/command_fixture.h"
#include "support/fake_command_calls.h"

namespace tulv::diagnostics::perf {
namespace {

using nlohmann::json;
using tulv::testing::Commands;

constexpr auto kMax64 = std::numeric_limits<std::uint64_t>::max();

Figures figures_of(Commands& commands) { return **commands.f.app->perf().figures.lock(); }

// The six figures as a sample object, each written as given.
std::string sample_of(std::array<std::string_view, 6> figures) {
    constexpr std::array<std::string_view, 6> keys{"framesTotal", "slowFrames", "frozenFrames",
                                                   "maxFrameMs",  "longTasks",  "maxLongTaskMs"};
    std::string out = "{";
    for (std::size_t i = 0; i < keys.size(); ++i)
        out += std::string(i ? "," : "") + "\"" + std::string(keys[i]) + "\":" + std::string(figures[i]);
    return out + "}";
}

TEST(PerfCommands, ASampleIsReadFromAnObjectOfSixWholeNumbers) {
    const std::string bad = "error: invalid args `sample` for command `perf_sample`: ";
    struct Case {
        std::string name;
        std::string sample;
        std::string want;
        std::uint64_t frames = 0;  // framesTotal afterwards
    };
    const Case cases[] = {
        {"object", sample_of({"7", "3", "1", "80", "2", "90"}), "ok: null", 7},
        {"keys in another order and a seventh", R"({"maxLongTaskMs":90,"longTasks":2,"maxFrameMs":80,"frozenFrames":1,"slowFrames":3,"framesTotal":7,"extra":true})",
         "ok: null", 7},
        {"more slow frames than frames", sample_of({"1", "5", "0", "0", "0", "0"}), "ok: null", 1},
        {"largest values", sample_of({"18446744073709551615", "0", "0", "4294967295", "0", "4294967295"}), "ok: null",
         kMax64},
        {"no longTasks", R"({"framesTotal":7,"slowFrames":3,"frozenFrames":1,"maxFrameMs":80,"maxLongTaskMs":90})",
         bad + "missing field `longTasks`"},
        {"maxFrameMs beyond 32 bits", sample_of({"7", "3", "1", "4294967296", "2", "90"}),
         bad + "`maxFrameMs` is not a whole number in range"},
        {"negative", sample_of({"7", "-1", "1", "80", "2", "90"}), bad + "`slowFrames` is not a whole number in range"},
        {"a fraction", sample_of({"7", "3", "1", "80", "2.5", "90"}), bad + "`longTasks` is not a whole number in range"},
        {"an integer written as float", sample_of({"7.0", "3", "1", "80", "2", "90"}),
         bad + "`framesTotal` is not a whole number in range"},
        {"six numbers in an array", "[7,3,1,80,2,90]", bad + "expected a WindowSample object"},
        {"a text", R"("7,3,1,80,2,90")", bad + "expected a WindowSample object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Commands commands;
        EXPECT_EQ(commands.invoke("game", "perf_sample", R"({"sample":)" + c.sample + "}"), c.want);
        EXPECT_EQ(figures_of(commands).frames_total, c.frames);
    }
}

TEST(PerfCommands, ARepeatedKeyIsRefusedAndAddsNothing) {
    Commands commands;
    const auto answer = commands.invoke(
        "pet", "perf_sample",
        R"({"sample":{"framesTotal":7,"slowFrames":3,"frozenFrames":1,"maxFrameMs":80,"maxFrameMs":9,"longTasks":2,"maxLongTaskMs":90}})");
    EXPECT_TRUE(answer.starts_with("error: ")) << answer;
    EXPECT_EQ(figures_of(commands).frames_total, 0u);
}

TEST(PerfCommands, AnswerNullFromEveryWindowBeforeSignInAndDuringAnUpdate) {
    Commands commands(testing::gated_services(false, true));
    for (const std::string label : {"pet", "chat", "capture-7", "settings"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(commands.invoke(label, "perf_portrait"), "ok: null");
        EXPECT_EQ(commands.invoke(label, "perf_first_frame"), "ok: null");
        EXPECT_EQ(commands.invoke(label, "perf_sample", R"({"sample":)" + sample_of({"1", "0", "0", "5", "0", "0"}) + "}"), "ok: null");
        EXPECT_EQ(commands.invoke(label, "perf_hang", R"({"durationMs":300})"), "ok: null");
        EXPECT_EQ(commands.invoke(label, "perf_hang", R"({"durationMs":300,"context":null})"), "ok: null");
    }
    EXPECT_EQ(figures_of(commands).frames_total, 4u);
    EXPECT_EQ(figures_of(commands).hang_count, 8u);
}

TEST(PerfCommands, HangArgumentsAreReadBeforeAnythingCounts) {
    struct Case {
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {R"({})", "error: invalid args `durationMs` for command `perf_hang`: command perf_hang missing required key durationMs"},
        {R"({"durationMs":"300"})",
         R"(error: invalid args `durationMs` for command `perf_hang`: invalid type: string "300", expected f64)"},
        {R"({"durationMs":300,"context":5})",
         "error: invalid args `context` for command `perf_hang`: invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Commands commands;
        EXPECT_EQ(commands.invoke("pet", "perf_hang", c.body), c.want);
        EXPECT_EQ(figures_of(commands).hang_count, 0u);
    }
}

TEST(Figures, SamplesAddSaturateAndKeepTheLargestMaxima) {
    Figures f;
    add_sample(f, {.frames_total = 10, .slow_frames = 2, .frozen_frames = 1, .max_frame_ms = 80, .long_tasks = 1,
                   .max_long_task_ms = 40});
    add_sample(f, {.frames_total = 5, .slow_frames = 1, .frozen_frames = 0, .max_frame_ms = 40, .long_tasks = 3,
                   .max_long_task_ms = 70});
    EXPECT_EQ(f.frames_total, 15u);
    EXPECT_EQ(f.slow_frames, 3u);
    EXPECT_EQ(f.long_tasks, 4u);
    EXPECT_EQ(f.max_frame_ms, 80u);
    EXPECT_EQ(f.max_long_task_ms, 70u);
    add_sample(f, {.frames_total = kMax64});
    EXPECT_EQ(f.frames_total, kMax64);

    f.hang_count = kMax64;
    add_hang(f);
    EXPECT_EQ(f.hang_count, kMax64);
}

TEST(Summary, PercentagesRoundToOneDecimalFromTheWholeCounters) {
    struct Case {
        std::uint64_t slow, frozen, total;
        double slow_pct, frozen_pct;
    };
    const Case cases[] = {
        {3, 1, 7, 42.9, 14.3},
        {1, 0, 3, 33.3, 0.0},
        {1, 1, 8, 12.5, 12.5},
        {0, 0, 0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.slow) + " of " + std::to_string(c.total));
        Figures f{.window_start = {}, .frames_total = c.total, .slow_frames = c.slow, .frozen_frames = c.frozen};
        const auto data = summary_data(f, 300, DisplayFacts{});
        EXPECT_EQ(data["slowFramePct"].get<double>(), c.slow_pct);
        EXPECT_EQ(data["frozenFramePct"].get<double>(), c.frozen_pct);
    }
}

TEST(Summary, TheWholeEventData) {
    Figures f{.window_start = {}, .frames_total = 7, .slow_frames = 3, .frozen_frames = 1, .long_tasks = 2, .hang_count = 1};
    f.max_frame_ms = 80;
    f.max_long_task_ms = 90;
    add_usage(f, {.rss_mb = 300, .cpu_pct = 2.25});
    add_usage(f, {.rss_mb = 280, .cpu_pct = 4.0});
    add_usage(f, {.rss_mb = 310, .cpu_pct = 1.0});
    DisplayFacts facts;
    facts.refresh_hz = 60;
    facts.scale_factor = 2.0;
    EXPECT_EQ(summary_data(f, 331, facts).dump(),
              R"({"cpuPct":2.4,"cpuPeakPct":4.0,"displayCount":1,"framesTotal":7,"frontmostFullscreen":false,)"
              R"("frozenFramePct":14.3,"frozenFrames":1,"gpu":"","hangCount":1,"longTasks":2,"lowPowerMode":false,)"
              R"("maxFrameMs":80,"maxLongTaskMs":90,"refreshHz":60,"rssPeakMb":310,"scaleFactor":2.0,)"
              R"("slowFramePct":42.9,"slowFrames":3,"thermalState":"unknown","windowSec":331})");
    // No samples: the processor figures are 0.
    const auto empty = summary_data(Figures{}, 31, DisplayFacts{});
    EXPECT_EQ(empty["cpuPct"].get<double>(), 0.0);
    EXPECT_EQ(empty["cpuPeakPct"].get<double>(), 0.0);
}

TEST(DisplayFacts, ThePrimaryMonitorOrTheFirstDecides) {
    auto monitor = [](double scale, bool primary, double hz) {
        shell::Monitor m;
        m.scale = scale;
        m.primary = primary;
        m.refresh_hz = hz;
        return m;
    };
    struct Case {
        std::string name;
        std::vector<shell::Monitor> monitors;
        Result<bool> fullscreen;
        std::uint32_t hz;
        std::uint64_t count;
        double scale;
        bool front;
    };
    const Case cases[] = {
        {"primary second", {monitor(1, false, 60), monitor(2, true, 143.856)}, true, 144, 2, 2.0, true},
        {"no primary: the first", {monitor(1.256, false, 59.94), monitor(2, false, 120)}, false, 60, 2, 1.26, false},
        {"unknown rate", {monitor(1, true, 0)}, false, 0, 1, 1.0, false},
        {"huge rate saturates", {monitor(1, true, 1e12)}, false, 4294967295u, 1, 1.0, false},
        {"no monitors", {}, false, 0, 1, 1.0, false},
        {"a failed full-screen reading is false", {monitor(1, true, 60)}, fail("no display"), 60, 1, 1.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto facts = display_facts(c.monitors, c.fullscreen);
        EXPECT_EQ(facts.refresh_hz, c.hz);
        EXPECT_EQ(facts.display_count, c.count);
        EXPECT_DOUBLE_EQ(facts.scale_factor, c.scale);
        EXPECT_EQ(facts.frontmost_fullscreen, c.front);
        EXPECT_EQ(facts.gpu, "");
        EXPECT_EQ(facts.thermal_state, "unknown");
        EXPECT_FALSE(facts.low_power_mode);
    }
}

}  // namespace
}  // namespace tulv::diagnostics::perf
