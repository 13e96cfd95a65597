#include "account/login_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "net/routes.h"
#include "base/record.h"
#include "base/record_json.h"
#include "commands/reply.h"
#include "account/context.h"
#include "account/saved_sign_in.h"
#include "shell/dark_window.h"
#include "commands/window_guards.h"
#include "log/logger.h"
#include "base/runtime.h"
#include "shell/loop.h"
#include "shell/window_geometry.h"
#include "shell/pages.h"

namespace tulv::account::login_window {
namespace {

namespace guards = commands::window_guards;
using nlohmann::json;
constexpr auto kLogin = guards::kLogin;

bool has_window(const shell::Windows& windows, std::string_view label) {
    const auto labels = windows.window_labels();
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

void log(Context& ctx, log::LogLevel level, std::string_view event) {
    log::log_event(ctx.logger, log::LogModule::app, level, event, std::nullopt, json::object());
}

// A page that never reports ready still becomes visible, without the focus;
// the log says so, since keys typed into it before its page reports ready
// reach nothing.
Task<void> login_window_task(Context& ctx) {
    auto ticket = std::make_shared<WakeAll::Ticket>(co_await asio::this_coro::executor);
    co_await ticket->wait(std::chrono::steady_clock::duration(kShowLimit));
    if (ctx.update_window.active()) co_return;
    auto show = [&ctx] {
        if (!has_window(ctx.shell.windows, kLogin) || ctx.shell.windows.is_visible(kLogin).value_or(true)) return;
        (void)ctx.shell.windows.show(kLogin);
        log(ctx, log::LogLevel::warn, "login_window_shown_unready");
    };
    co_await run_on_main(ctx.shell.loop, show);
}

}  // namespace

void set_restore_state(Context& ctx, std::optional<RestoreState> state) {
    if (!ctx.session.set_restore_state(state)) return;
    ctx.shell.loop.post_to_main([&ctx, payload = write_restore_state(state).dump()] {
        // Without a login window nothing is delivered.
        if (has_window(ctx.shell.windows, kLogin)) ctx.shell.pages.emit_to(std::string(kLogin), std::string(kRestoreEvent), payload);
    });
}

shell::LogicalSize fit_window_size(double width, double height, const std::optional<shell::Monitor>& monitor) {
    if (!monitor || monitor->scale <= 0) return {width, height};
    const double work_width = monitor->work_size.width / monitor->scale;
    const double work_height = monitor->work_size.height / monitor->scale;
    const double factor = std::min((work_width - 24) / width, (work_height - 24) / height);
    if (factor < 1) return {width * factor, height * factor};
    return {width, height};
}

namespace {

std::optional<shell::Monitor> primary_of(const std::vector<shell::Monitor>& monitors) {
    std::optional<shell::Monitor> primary;
    for (const auto& monitor : monitors)
        if (monitor.primary) primary = monitor;
    return primary;
}

}  // namespace

shell::PhysicalPosition beside_centred(shell::LogicalSize size, const shell::Monitor& primary) {
    const double s = primary.scale > 0 ? primary.scale : 1.0;
    const double w = size.width * s, h = size.height * s;
    const double x0 = primary.work_position.x, y0 = primary.work_position.y;
    const double centred = x0 + std::max(0.0, (primary.work_size.width - w) / 2);
    const double x = std::max(x0, centred - w - 12 * s);
    const double y = y0 + std::max(0.0, (primary.work_size.height - h) / 2);
    return {int(std::lround(x)), int(std::lround(y))};
}

shell::WindowOptions login_window_options(const std::vector<shell::Monitor>& monitors) {
    const auto primary = primary_of(monitors);
    auto options = shell::build_dark_window(std::string(kLogin), std::string(kLoginPage));
    options.title = "Tulv";
    options.autoplay = true;
    options.decorations = false;
    options.transparent = true;
    options.resizable = false;
    options.visible = false;
    options.skip_taskbar = false;
    options.centred = true;
    options.own_process = true;
    options.background = shell::Rgba{0, 0, 0, 0};
    // Painted on the processor: composited, the window's web process held
    // GL surfaces and composed the whole window for every step of the
    // card's motion (measured under llvmpipe with bench/window_idle_bench:
    // its web process at 175 MB PSS composited, 70-77 MB painted). Painted,
    // WebKit lays each repaint of a translucent pixel over what the window
    // showed before, so nothing translucent may change after the first
    // paint: the card stands still in the window (no rise, no fade) and
    // everything that moves moves on it, over its opaque face.
    options.compositing = shell::Compositing::painted;
    options.size = fit_window_size(kLoginWidth, kLoginHeight, primary);
    return options;
}

Result<> open_login_window(Context& ctx) {
    if (ctx.update_window.brought_forward()) return {};
    if (has_window(ctx.shell.windows, kLogin)) {
        TRY(ctx.shell.windows.show(kLogin));
        TRY(ctx.shell.windows.focus(kLogin));
        return {};
    }
    const auto monitors = ctx.shell.screen.monitors();
    const auto options = login_window_options(monitors);
    TRY(ctx.shell.windows.create_window(options));
    if (const auto primary = primary_of(monitors); primary && std::getenv(kBesideEnv))
        TRY(ctx.shell.geometry.set_position(kLogin, beside_centred(options.size, *primary)));
    ctx.spawn(login_window_task(ctx), "login_window");
    return {};
}

namespace {

// What the login page reads first, written in this order.
struct LoginView {
    std::optional<std::string> restore;
    std::string route;
    std::string endpoint;
};
BOOST_DESCRIBE_STRUCT(LoginView, (), (restore, route, endpoint))

std::optional<std::string> restore_text(std::optional<RestoreState> state) {
    const json written = write_restore_state(state);
    if (!written.is_string()) return std::nullopt;
    return written.get<std::string>();
}

}  // namespace

Result<json> login_view(const commands::Call& call) {
    TRY(guards::require_login_window(call.label));
    auto& ctx = call.context<Context>();
    auto route = net::routes::selected_route(ctx.routes);
    if (!route) return fail(route.error());
    // The page puts the keyboard on its first sign-in method as it takes
    // this answer: from here on its keys are read.
    log(ctx, log::LogLevel::info, "login_view_answered");
    const LoginView view{restore_text(ctx.session.restore_state()), route->id, route->url};
    return commands::prewritten_json(record::write_json(view));
}

Result<> retry_restore(const commands::Call& call) {
    TRY(guards::require_login_window(call.label));
    auto& ctx = call.context<Context>();
    auto& session = ctx.session;
    if (!session.restore_state()) return {};
    if (session.restore_cancelled.load()) return {};
    set_restore_state(ctx, RestoreState::connecting);
    // Counted before the firing, so that a restore task that is not waiting
    // yet still sees the request when it begins its next wait.
    session.restore_attempts.fetch_add(1);
    session.restore_wake.notify_all();
    return {};
}

Task<Result<>> cancel_restore(commands::Call call) {
    if (auto allowed = guards::require_login_window(call.label); !allowed) co_return allowed;
    auto& ctx = call.context<Context>();
    auto& session = ctx.session;
    session.restore_cancelled.exchange(true);
    auto* saved = ctx.sign_in.saved;
    if (saved) {
        const auto root = ctx.data_dir;
        auto clear = [saved, root] { return saved->clear_credentials(root); };
        auto cleared = co_await blocking(ctx.runtime.blocking_executor(), clear);
        if (!cleared) co_return cleared;
    }
    set_restore_state(ctx, std::nullopt);
    session.restore_attempts.fetch_add(1);
    session.restore_wake.notify_all();
    co_return Result<>{};
}

Result<> login_ready(const commands::Call& call) {
    TRY(guards::require_login_window(call.label));
    auto& ctx = call.context<Context>();
    TRY(ctx.shell.windows.show(call.label));
    TRY(ctx.shell.windows.focus(call.label));
    // From here the page takes keys: its first control holds the focus.
    log(ctx, log::LogLevel::info, "login_window_ready");
    return {};
}

Result<> login_left(const commands::Call& call) {
    TRY(guards::require_login_window(call.label));
    call.context<Context>().session.login_left_wake.notify_all();
    return {};
}

Result<> cancel_browser_sign_in(const commands::Call& call) {
    TRY(guards::require_login_window(call.label));
    call.context<Context>().session.browser_cancel_wake.notify_all();
    return {};
}

Task<Result<>> sign_out(commands::Call call) {
    if (auto allowed = guards::require_label(call.label, guards::kGame, kSignOutWindowOnly); !allowed)
        co_return allowed;
    auto& ctx = call.context<Context>();
    auto* saved = ctx.sign_in.saved;
    if (!saved) co_return fail(std::string(kKeyringRemoveFailed));
    const auto root = ctx.data_dir;
    auto clear = [saved, root] { return saved->clear_credentials(root); };
    auto cleared = co_await blocking(ctx.runtime.blocking_executor(), clear);
    if (!cleared) co_return cleared;
    // The software scan counts as never made for the next player.
    auto forget_scan = [&ctx] {
        return settings::player_settings::update_player_settings_field(ctx.settings, ctx.data_dir, std::nullopt);
    };
    auto forgotten = co_await blocking(ctx.runtime.blocking_executor(), forget_scan);
    if (!forgotten) co_return forgotten;
    // The program ends through the main loop; it does not start again by
    // itself.
    ctx.shell.loop.post_to_main([&ctx] { ctx.shell.loop.quit(); });
    co_return Result<>{};
}

}  // namespace tulv::account::login_window
