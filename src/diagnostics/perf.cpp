#include "diagnostics/perf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "commands/args.h"

namespace tulv::diagnostics::perf {
namespace {

using nlohmann::json;

template <class T>
void saturating_add(T& total, T more) {
    total = more > std::numeric_limits<T>::max() - total ? std::numeric_limits<T>::max() : total + more;
}

// A JSON integer within the range of T (3.0 and -1 are not).
template <class T>
bool read_whole(const json& value, T& field) {
    if (!value.is_number_unsigned()) return false;
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<T>::max()) return false;
    field = static_cast<T>(number);
    return true;
}

constexpr std::array<std::string_view, 6> kSampleKeys = {"framesTotal", "slowFrames", "frozenFrames",
                                                        "maxFrameMs",  "longTasks",  "maxLongTaskMs"};

// The six values in the order of `kSampleKeys`; the error names the first
// that does not fit.
Result<WindowSample> sample_from(const std::array<const json*, 6>& values) {
    WindowSample s;
    const std::array<bool, 6> fits = {
        read_whole(*values[0], s.frames_total), read_whole(*values[1], s.slow_frames),
        read_whole(*values[2], s.frozen_frames), read_whole(*values[3], s.max_frame_ms),
        read_whole(*values[4], s.long_tasks),   read_whole(*values[5], s.max_long_task_ms)};
    for (std::size_t i = 0; i < fits.size(); ++i)
        if (!fits[i]) return fail("`" + std::string(kSampleKeys[i]) + "` is not a whole number in range");
    return s;
}

}  // namespace

Result<WindowSample> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                                   std::type_identity<WindowSample>) {
    const json value = TRY(commands::read_argument(p, command, key, std::type_identity<json>{}));
    if (!value.is_object()) return fail(commands::invalid_args(key, command, "expected a WindowSample object"));
    // Repeated keys never get this far: the payload's reader refuses them.
    std::array<const json*, 6> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto found = value.find(kSampleKeys[i]);
        if (found == value.end())
            return fail(commands::invalid_args(key, command, "missing field `" + std::string(kSampleKeys[i]) + "`"));
        values[i] = &*found;
    }
    auto sample = sample_from(values);
    if (!sample) return fail(commands::invalid_args(key, command, sample.error()));
    return *sample;
}

void add_sample(Figures& figures, const WindowSample& sample) {
    saturating_add(figures.frames_total, sample.frames_total);
    saturating_add(figures.slow_frames, sample.slow_frames);
    saturating_add(figures.frozen_frames, sample.frozen_frames);
    saturating_add(figures.long_tasks, sample.long_tasks);
    figures.max_frame_ms = std::max(figures.max_frame_ms, sample.max_frame_ms);
    figures.max_long_task_ms = std::max(figures.max_long_task_ms, sample.max_long_task_ms);
}

void add_usage(Figures& figures, const Usage& usage) {
    figures.cpu_total += usage.cpu_pct;
    saturating_add(figures.cpu_samples, std::uint64_t{1});
    figures.cpu_peak = std::max(figures.cpu_peak, usage.cpu_pct);
    figures.rss_peak_mb = std::max(figures.rss_peak_mb, usage.rss_mb);
}

void add_hang(Figures& figures) { saturating_add(figures.hang_count, std::uint64_t{1}); }

std::pair<Figures, std::uint64_t> close_window(Figures& figures, Clock::time_point now) {
    const auto age = now > figures.window_start
                         ? std::chrono::duration_cast<std::chrono::seconds>(now - figures.window_start).count()
                         : 0;
    Figures closed = figures;
    figures = Figures{.window_start = now};
    return {closed, static_cast<std::uint64_t>(age)};
}

namespace {

class SystemSteadyTime final : public SteadyTime {
public:
    Clock::time_point now() override { return Clock::now(); }
};

}  // namespace

SteadyTime& system_steady_time() {
    static SystemSteadyTime time;
    return time;
}

Perf::Perf(Clock::time_point window_start, std::optional<Clock::time_point> launch, SteadyTime& time_)
    : figures(Figures{.window_start = window_start}), launch(launch), time(time_) {}

namespace {

// Written once before any thread that reads it starts.
std::atomic<bool> g_launch_noted{false};
Clock::time_point g_launch{};

}  // namespace

void note_launch() {
    if (g_launch_noted.load(std::memory_order_acquire)) return;
    g_launch = Clock::now();
    g_launch_noted.store(true, std::memory_order_release);
}

std::optional<Clock::time_point> launch_instant() {
    if (!g_launch_noted.load(std::memory_order_acquire)) return std::nullopt;
    return g_launch;
}

std::optional<double> launch_duration_ms(const Perf& perf) {
    if (!perf.launch) return std::nullopt;
    const double ms = std::chrono::duration<double, std::milli>(perf.now() - *perf.launch).count();
    if (!(ms > 0.0) || ms > kLaunchLimitMs) return std::nullopt;
    return ms;
}

DisplayFacts display_facts(const std::vector<shell::Monitor>& monitors, const Result<bool>& fullscreen_in_front) {
    DisplayFacts facts;
    facts.frontmost_fullscreen = fullscreen_in_front.value_or(false);
    if (monitors.empty()) return facts;
    const auto primary = std::ranges::find_if(monitors, [](const shell::Monitor& m) { return m.primary; });
    const auto& chosen = primary != monitors.end() ? *primary : monitors.front();
    facts.display_count = monitors.size();
    const double refresh = std::round(chosen.refresh_hz);
    constexpr double kLargest = std::numeric_limits<std::uint32_t>::max();
    facts.refresh_hz = !(refresh > 0.0) ? 0 : refresh >= kLargest ? std::numeric_limits<std::uint32_t>::max()
                                                                   : static_cast<std::uint32_t>(refresh);
    facts.scale_factor = std::isfinite(chosen.scale) && chosen.scale > 0.0 ? std::round(chosen.scale * 100.0) / 100.0 : 1.0;
    return facts;
}

double round1(double value) { return std::round(value * 10.0) / 10.0; }

void add_display_facts(json& data, const DisplayFacts& facts) {
    data["gpu"] = facts.gpu;
    data["refreshHz"] = facts.refresh_hz;
    data["displayCount"] = facts.display_count;
    data["scaleFactor"] = facts.scale_factor;
    data["lowPowerMode"] = facts.low_power_mode;
    data["thermalState"] = facts.thermal_state;
    data["frontmostFullscreen"] = facts.frontmost_fullscreen;
}

namespace {

double percent_of(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) return 0.0;
    return round1(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
}

}  // namespace

json summary_data(const Figures& closed, std::uint64_t window_sec, const DisplayFacts& facts) {
    json data = {
        {"windowSec", window_sec},
        {"framesTotal", closed.frames_total},
        {"slowFrames", closed.slow_frames},
        {"frozenFrames", closed.frozen_frames},
        {"slowFramePct", percent_of(closed.slow_frames, closed.frames_total)},
        {"frozenFramePct", percent_of(closed.frozen_frames, closed.frames_total)},
        {"maxFrameMs", closed.max_frame_ms},
        {"longTasks", closed.long_tasks},
        {"maxLongTaskMs", closed.max_long_task_ms},
        {"hangCount", closed.hang_count},
        {"cpuPct", closed.cpu_samples == 0 ? 0.0 : round1(closed.cpu_total / static_cast<double>(closed.cpu_samples))},
        {"cpuPeakPct", round1(closed.cpu_peak)},
        {"rssPeakMb", closed.rss_peak_mb},
    };
    add_display_facts(data, facts);
    return data;
}

json launch_data(double duration_ms, std::string_view window, const DisplayFacts& facts) {
    json data = {{"durationMs", round1(duration_ms)}, {"window", window}};
    add_display_facts(data, facts);
    return data;
}

json hang_data(double duration_ms, std::string_view window, std::string_view context, std::uint64_t rss_mb,
               const DisplayFacts& facts) {
    json data = {{"durationMs", round1(duration_ms)},
                 {"window", window},
                 {"severe", duration_ms >= kSevereHangMs},
                 {"context", context},
                 {"rssMb", rss_mb}};
    add_display_facts(data, facts);
    return data;
}

}  // namespace tulv::diagnostics::perf
