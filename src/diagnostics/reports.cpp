#include "diagnostics/reports.h"

#include <boost/asio/post.hpp>

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "diagnostics/context.h"
#include "log/logger.h"
#include "os/desktop.h"
#include "shell/screen.h"

namespace tulv::diagnostics::reports {
namespace {

constexpr std::array<std::string_view, 3> kFirstFrameWindows = {"pet", "login", "onboarding"};

// Takes the launch flag and, when this is the first report and the launch is
// recent, writes `event` with the time since launch on the blocking pool.
void report_launch(Context& ctx, std::atomic<bool>& reported, std::string_view event, std::string_view label) {
    if (reported.exchange(true)) return;
    const auto duration = perf::launch_duration_ms(ctx.perf);
    if (!duration) return;
    boost::asio::post(ctx.blocking_pool, [&ctx, event, window = std::string(label), ms = *duration] {
        log::log_event(ctx.logger, log::LogModule::app, log::LogLevel::info, event, std::nullopt,
                       perf::launch_data(ms, window, display_facts_now(ctx)));
    });
}

}  // namespace

void portrait_shown(Context& ctx, std::string_view label) {
    if (label != "pet") return;
    report_launch(ctx, ctx.perf.portrait_reported, "launch.her_portrait", label);
}

void first_frame(Context& ctx, std::string_view label) {
    if (std::ranges::find(kFirstFrameWindows, label) == kFirstFrameWindows.end()) return;
    report_launch(ctx, ctx.perf.first_frame_reported, "launch.first_frame", label);
}

Result<> add_window_sample(Context& ctx, const perf::WindowSample& sample) {
    auto figures = ctx.perf.figures.lock();
    if (!figures) return fail(std::string(perf::kSampleRefused));
    perf::add_sample(**figures, sample);
    return {};
}

Result<> hang(Context& ctx, std::string_view label, double duration_ms, const std::optional<std::string>& context) {
    if (!std::isfinite(duration_ms) || duration_ms < perf::kHangMinMs || duration_ms > perf::kHangMaxMs) return {};
    std::uint64_t rss_mb = 0;
    {
        auto figures = ctx.perf.figures.lock();
        if (!figures) return fail(std::string(perf::kHangRefused));
        perf::add_hang(**figures);
        rss_mb = (*figures)->rss_peak_mb;
    }
    std::string cut(context ? utf8::take_scalars(*context, perf::kContextLength) : std::string_view());
    boost::asio::post(ctx.blocking_pool, [&ctx, window = std::string(label), cut = std::move(cut), duration_ms, rss_mb] {
        log::log_event(ctx.logger, log::LogModule::app, log::LogLevel::warn, "perf.hang", std::nullopt,
                       perf::hang_data(duration_ms, window, cut, rss_mb, display_facts_now(ctx)));
    });
    return {};
}

perf::DisplayFacts display_facts_now(const Context& ctx) {
    const auto fullscreen = ctx.desktop ? ctx.desktop->fullscreen_in_front() : Result<bool>(false);
    return perf::display_facts(ctx.screen.known_monitors(), fullscreen);
}

}  // namespace tulv::diagnostics::reports
