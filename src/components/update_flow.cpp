#include "components/update_flow.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>
#include <vector>

#include "base/atomic_write.h"
#include "base/record_json.h"
#include "base/runtime.h"
#include "components/components.h"
#include "components/context.h"
#include "components/relaunch.h"
#include "components/update_staging.h"
#include "core/core.h"
#include "core/onboarding_check.h"
#include "core/state.h"
#include "log/logger.h"
#include "shell/loop.h"
#include "shell/pages.h"
#include "shell/windows.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;
using namespace boost::asio::experimental::awaitable_operators;

constexpr std::array<std::chrono::seconds, 2> kForcedRetryWaits = {std::chrono::seconds(3), std::chrono::seconds(10)};
constexpr std::array<std::string_view, 3> kRestartableWindows = {"pet", "game", "chat"};

void log_update(Context& ctx, log::LogLevel level, std::string_view event, nlohmann::json data) {
    log::log_event(ctx.core.logger, log::LogModule::app, level, event, std::nullopt, std::move(data));
}

void log_failed(Context& ctx, std::string_view error, StagingError kind = StagingError::other) {
    auto& state = ctx.components.update();
    // The exit ends the requests under way; their endings say nothing of
    // the update and would be the run's last, misleading warning.
    if (const auto& exiting = ctx.components.update_wiring().exiting; exiting && (*exiting)()) return;
    // A run that cannot update itself says so once, not every hour.
    if (kind == StagingError::not_self_managed && state.not_self_managed_logged.exchange(true)) return;
    log_update(ctx, log::LogLevel::warn, "update_failed", nlohmann::json{{"error", error}});
}

Task<void> wait_for(Context& ctx, std::chrono::steady_clock::duration duration) {
    co_await ctx.components.update_wiring().steps->sleep(duration);
}

Task<std::vector<std::string>> window_labels(Context& ctx) {
    auto labels = std::make_shared<std::vector<std::string>>();
    auto read = [&ctx, labels] { *labels = ctx.shell.windows.window_labels(); };
    co_await shell::run_on_main(ctx.shell.loop, read);
    co_return *labels;
}

bool restartable_window(std::string_view label) {
    return std::find(kRestartableWindows.begin(), kRestartableWindows.end(), label) != kRestartableWindows.end();
}

// The moment's reason to restart, once nothing holds it back.
Task<std::optional<std::string>> restart_reason(Context& ctx) {
    const auto& wiring = ctx.components.update_wiring();
    if (auto away = wiring.steps->away(kAwayLimit)) co_return away;
    const auto state = core::read_state(ctx.core);
    if (!state || state->overlayVisible) co_return std::nullopt;
    const auto labels = co_await window_labels(ctx);
    const bool only_pet = std::all_of(labels.begin(), labels.end(), [](const auto& l) { return l == "pet"; });
    if (only_pet) co_return std::string("hidden");
    co_return std::nullopt;
}

Task<bool> wait_for_moment(Context& ctx) {
    auto& state = ctx.components.update();
    for (;;) {
        co_await wait_for(ctx, kRestartLook);
        if (state.installing.load()) co_return true;
        if (auto blocker = co_await restart_blocker(ctx)) continue;
        if (auto reason = co_await restart_reason(ctx)) {
            co_await relaunch_for_update(ctx, std::move(*reason));
            co_return true;
        }
    }
}

}  // namespace

Task<std::optional<std::string>> restart_blocker(Context& ctx) {
    if (!ctx.core.session.is_signed_in()) co_return std::string("signed out");
    if (const auto due = core::needs_onboarding(ctx.core); !due || *due) co_return std::string("onboarding");
    for (const auto& label : co_await window_labels(ctx))
        if (!restartable_window(label)) co_return "window " + label;
    const auto state = core::read_state(ctx.core);
    if (!state || state->chat.busy || state->replyRequestId || state->replyPending != 0) co_return std::string("reply");
    if (auto name = ctx.components.update_wiring().steps->busy()) co_return name;
    co_return std::nullopt;
}

Task<void> relaunch_for_update(Context& ctx, std::string reason) {
    auto& state = ctx.components.update();
    log_update(ctx, log::LogLevel::info, "update_restart", nlohmann::json{{"reason", reason}});
    const fs::path file = ctx.core.data_dir / kRelaunchFile;
    const auto pool = ctx.runtime.blocking_executor();
    if (reason != "urgent" && !state.installing.load()) {
        Result<> written = fail("无法读取陪伴状态。");
        if (const auto snapshot = core::read_state(ctx.core)) {
            const auto labels = co_await window_labels(ctx);
            const Relaunch relaunch{snapshot->overlayVisible,
                                    std::find(labels.begin(), labels.end(), "game") != labels.end(),
                                    snapshot->chatOpen, snapshot->idle_id};
            auto write = [&file, text = record::write_json(relaunch)] { return atomic_write_file(file, text); };
            written = co_await blocking(pool, write);
            if (!written) written = fail("无法记下重启前的样子：" + written.error());
        }
        if (!written) log_failed(ctx, written.error());
    } else {
        // A forced update restores no windows.
        auto remove = [&file] {
            std::error_code ec;
            fs::remove(file, ec);
        };
        co_await blocking(pool, remove);
    }
    state.restart_requested.store(true);
    ctx.components.update_wiring().steps->request_exit();
}

Task<bool> run_update(Context& ctx, std::optional<Release> release, bool urgent) {
    auto& state = ctx.components.update();
    if (state.flow_running.exchange(true)) co_return false;
    auto forced = std::make_shared<std::atomic<bool>>(urgent || state.installing.load());
    auto outcome = co_await download_and_stage_update(ctx, forced, std::move(release));
    for (std::size_t retry = 0; !outcome && forced->load() && retry < kForcedRetryWaits.size(); ++retry) {
        log_failed(ctx, outcome.error().text, outcome.error().kind);
        emit_update_progress(ctx, "checking", 0);
        co_await wait_for(ctx, kForcedRetryWaits[retry]);
        outcome = co_await download_and_stage_update(ctx, forced, std::nullopt);
    }
    state.flow_running.store(false);
    if (!outcome) {
        log_failed(ctx, outcome.error().text, outcome.error().kind);
        if (forced->load()) emit_update_progress(ctx, "failed", 0);
        co_return false;
    }
    if (!*outcome) {
        clean_update_packages(ctx);
        if (forced->load()) {
            log_failed(ctx, kNoNewerOnRetry);
            emit_update_progress(ctx, "failed", 0);
        }
        co_return false;
    }
    const auto& staged = **outcome;
    log_update(ctx, log::LogLevel::info, "update_installed",
               nlohmann::json{{"version", staged.version}, {"urgent", staged.urgent}});
    if (auto version = state.installed_version.lock()) **version = staged.version;
    state.ready.store(true);
    ctx.components.update_wiring().steps->refresh_tray();
    if (forced->load()) {
        state.installing.store(true);
        emit_update_progress(ctx, "reopening", 100);
        co_await relaunch_for_update(ctx, "urgent");
        co_return true;
    }
    ctx.shell.pages.emit_to("game", std::string(kUpdateReadyEvent), nlohmann::json(staged.version).dump());
    co_return co_await wait_for_moment(ctx);
}

Task<void> update_retry_task(Context& ctx);

Task<void> startup_update_check(Context& ctx) {
    // The deadline is the flow's own wait, so that a test's clock decides
    // when it has passed.
    auto raced = co_await (check_release(ctx, kStartupCheckLimit) || wait_for(ctx, kStartupCheckLimit));
    std::optional<Release> first;
    if (raced.index() == 1) {
        log_failed(ctx, kStartupCheckTimeout);
    } else if (auto& checked = std::get<0>(raced); !checked) {
        log_failed(ctx, checked.error());
    } else if (!*checked) {
        auto clean = [&ctx] { clean_update_packages(ctx); };
        co_await blocking(ctx.runtime.blocking_executor(), clean);
    } else if ((*checked)->urgent) {
        auto opened = co_await open_forced_update(ctx);
        if (!opened) log_failed(ctx, opened.error());
        co_await run_update(ctx, std::move(**checked), true);
        co_return;
    } else {
        first = std::move(**checked);
    }
    ctx.spawn(hourly_update_loop(ctx, std::move(first)), "update_loop");
}

Task<void> hourly_update_loop(Context& ctx, std::optional<Release> first) {
    auto& state = ctx.components.update();
    for (;;) {
        const bool installed = co_await run_update(ctx, std::exchange(first, std::nullopt), false);
        if (installed || state.installing.load()) co_return;
        co_await wait_for(ctx, kUpdateCheckPeriod);
    }
}

Task<void> update_retry_task(Context& ctx) { co_await run_update(ctx, std::nullopt, true); }

void spawn_update_retry(Context& ctx) {
    if (ctx.components.update().flow_running.load()) return;
    ctx.spawn(update_retry_task(ctx), "update_retry");
}

}  // namespace tulv::components
