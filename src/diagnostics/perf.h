// The program's running performance figures and the display situation its
// launch, stall and summary events carry.
//
// `Perf` holds the current window of about five minutes: what the pages
// report about their frames (`perf_sample`) and stalls (`perf_hang`), and
// what the sampler thread measures of the program's processes. The sampler
// closes the window every 300 s (and at exit) and logs its `perf.summary`.
//
// The figures here are plain values and pure functions over them; the
// commands, the sampler and the log tasks share them through `Perf`.
// Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"
#include "shell/screen.h"

namespace tulv::commands {
class Payload;
}

namespace tulv::diagnostics::perf {

using Clock = std::chrono::steady_clock;

inline constexpr std::string_view kSampleRefused = "无法记录性能采样。";
inline constexpr std::string_view kHangRefused = "无法记录卡顿。";

// Launch reports later than this after the start are not measurements of
// the launch any more.
inline constexpr double kLaunchLimitMs = 60000.0;
inline constexpr double kHangMinMs = 250.0;
inline constexpr double kHangMaxMs = 30000.0;
inline constexpr double kSevereHangMs = 2000.0;
inline constexpr std::size_t kContextLength = 120;

// One page's frame statistics since its last sample.
struct WindowSample {
    std::uint64_t frames_total = 0;
    std::uint64_t slow_frames = 0;
    std::uint64_t frozen_frames = 0;
    std::uint32_t max_frame_ms = 0;
    std::uint64_t long_tasks = 0;
    std::uint32_t max_long_task_ms = 0;
};

// Read from an object with the six keys (others ignored) or from an array of
// exactly six integers in the order above; each value a JSON integer in its
// field's range. The error is the whole invalid-args text.
Result<WindowSample> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                                   std::type_identity<WindowSample>);
constexpr std::string_view argument_type_label(std::type_identity<WindowSample>) {
    return "object or array (WindowSample)";
}

// The current window's figures. Every counter saturates.
struct Figures {
    Clock::time_point window_start{};
    std::uint64_t frames_total = 0;
    std::uint64_t slow_frames = 0;
    std::uint64_t frozen_frames = 0;
    std::uint64_t long_tasks = 0;
    std::uint64_t hang_count = 0;
    double cpu_total = 0.0;
    std::uint64_t cpu_samples = 0;
    double cpu_peak = 0.0;
    std::uint64_t rss_peak_mb = 0;
    std::uint32_t max_frame_ms = 0;
    std::uint32_t max_long_task_ms = 0;
};

// What the sampler measures of the program's processes at once.
struct Usage {
    std::uint64_t rss_mb = 0;
    double cpu_pct = 0.0;
};

void add_sample(Figures& figures, const WindowSample& sample);
void add_usage(Figures& figures, const Usage& usage);
void add_hang(Figures& figures);
// A copy of the closed window and its age in whole seconds; `figures`
// starts a new, empty window at `now`.
std::pair<Figures, std::uint64_t> close_window(Figures& figures, Clock::time_point now);

// The steady clock the figures are read on; tests set it by hand.
class SteadyTime {
public:
    virtual ~SteadyTime() = default;
    virtual Clock::time_point now() = 0;
};

// The system's steady clock; one for the whole process.
SteadyTime& system_steady_time();

// The performance state shared by the commands and the sampler thread.
struct Perf {
    explicit Perf(Clock::time_point window_start, std::optional<Clock::time_point> launch = std::nullopt,
                  SteadyTime& time = system_steady_time());

    Guarded<Figures> figures;
    // Each launch event is logged at most once per process: the first call
    // that passes its window test sets its flag, whether it logs or not.
    std::atomic<bool> portrait_reported{false};
    std::atomic<bool> first_frame_reported{false};
    // When the process started; none: launch reports are dropped.
    const std::optional<Clock::time_point> launch;
    SteadyTime& time;
    Clock::time_point now() const { return time.now(); }
};

// The process's start, noted once as the first step of the run function;
// none before (and in programs that never note it).
void note_launch();
std::optional<Clock::time_point> launch_instant();

// Milliseconds since the launch, when it is known and within (0, 60000].
std::optional<double> launch_duration_ms(const Perf& perf);

// The display situation at one moment.
struct DisplayFacts {
    std::string gpu;
    std::uint32_t refresh_hz = 0;
    std::uint64_t display_count = 1;
    double scale_factor = 1.0;
    bool low_power_mode = false;
    std::string thermal_state = "unknown";
    bool frontmost_fullscreen = false;
};

// The facts of a monitor list (the primary monitor, else the first, is the
// chosen one) and the full-screen reading (an error counts as false). No
// monitors: one display of unknown refresh rate and scale 1.0.
DisplayFacts display_facts(const std::vector<shell::Monitor>& monitors, const Result<bool>& fullscreen_in_front);

// round(value × 10) / 10, halves away from zero.
double round1(double value);

// `data` with the seven display facts added under their log keys.
void add_display_facts(nlohmann::json& data, const DisplayFacts& facts);

// The data of `perf.summary` for a closed window.
nlohmann::json summary_data(const Figures& closed, std::uint64_t window_sec, const DisplayFacts& facts);

// The data of a launch event (`launch.her_portrait`, `launch.first_frame`).
nlohmann::json launch_data(double duration_ms, std::string_view window, const DisplayFacts& facts);

// The data of `perf.hang`.
nlohmann::json hang_data(double duration_ms, std::string_view window, std::string_view context,
                         std::uint64_t rss_mb, const DisplayFacts& facts);

}  // namespace tulv::diagnostics::perf
