#include "app/start_job.h"

#include <boost/throw_exception.hpp>

#include "app/contexts.h"
#include "desktop/context.h"
#include "desktop/awareness.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "account/verified_account.h"
#include "app/app.h"
#include "shell/dark_window.h"
#include "shell/main_call.h"
#include "characters/queries.h"
#include "characters/show.h"
#include "components/components.h"
#include "components/context.h"
#include "components/relaunch.h"
#include "components/update_window.h"
#include "conversation/chat_window.h"
#include "conversation/conversation.h"
#include "diagnostics/context.h"
#include "os/xdg_base.h"
#include "pet/visibility.h"

namespace tulv::app::start_job {
namespace {

bool holds(const shell::Monitor& monitor, shell::PhysicalPosition point) {
    return point.x >= monitor.position.x && point.y >= monitor.position.y &&
           point.x < monitor.position.x + monitor.size.width && point.y < monitor.position.y + monitor.size.height;
}

bool has_window(const shell::Shell& shell, std::string_view label) {
    const auto labels = shell.window_labels();
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

Result<> show_onboarding_window(App& app) {
    if (app.contexts().update_window->brought_forward()) return {};
    auto& shell = app.shell();
    if (has_window(shell, kOnboarding)) {
        TRY(shell.show(kOnboarding));
        return shell.focus(kOnboarding);
    }
    const auto monitor = monitor_at_point(shell.monitors(), shell.cursor_position());
    const auto options = onboarding_window(monitor);
    TRY(shell.create_window(options));
    // Created on the primary display: another display under the pointer, the
    // one its size was fitted to, takes it.
    if (const auto position = onboarding_position(monitor, options.size)) return shell.set_position(kOnboarding, *position);
    return {};
}

Result<> open_game(App& app, std::string page) {
    return app.game_window().open_game_window(std::move(page));
}

// Debug builds let the real-program tests see a fault escape a task once the
// player is signed in: with TULV_TEST_TASK_THROW set, each companion start
// spawns a task that throws the variable's text. A release build never reads it.
void spawn_test_throw([[maybe_unused]] App& app) {
#ifndef NDEBUG
    auto text = os::environment_value("TULV_TEST_TASK_THROW");
    if (!text) return;
    auto thrower = [](std::string what) -> Task<void> {
        boost::throw_with_location(std::runtime_error(what));
        co_return;
    };
    app.spawn(thrower(std::move(*text)), "test-throw");
#endif
}

// The windows that were open before an update restart, in the order the
// player saw them go; the first failure ends the start.
Result<> restore_windows(App& app, const components::Relaunch& relaunch) {
    if (relaunch.overlay) TRY(pet::visibility::set_overlay_visible(*app.contexts().pet, true));
    if (relaunch.game) TRY(open_game(app, "her"));
    if (relaunch.chat) TRY(conversation::chat_window::open_or_hide_chat(*app.contexts().conversation, true));
    return {};
}

// Main thread: the first window of a start, by what the account still lacks.
// True when the companion's own windows came up (not the onboarding window).
Result<bool> show_first_window(App& app, const account::Account& account) {
    const bool basics_missing = !account.nickname || !account.birth_date || !account.gender;
    if (basics_missing) {
        TRY(show_onboarding_window(app));
        return false;
    }
    if (!account.current_character_id) {
        TRY(open_game(app, "community"));
        return true;
    }
    const auto* resumed = app.resumed().get();
    if (resumed && resumed->relaunch) {
        TRY(restore_windows(app, *resumed->relaunch));
    } else {
        TRY(pet::visibility::set_overlay_visible(*app.contexts().pet, true));
    }
    return true;
}

}  // namespace

std::optional<shell::Monitor> monitor_at_point(const std::vector<shell::Monitor>& monitors,
                                               shell::PhysicalPosition point) {
    for (const auto& monitor : monitors)
        if (holds(monitor, point)) return monitor;
    return std::nullopt;
}

double onboarding_scale(const std::optional<shell::Monitor>& monitor) {
    if (!monitor || monitor->scale <= 0) return 1;
    const double work_height = monitor->work_size.height / monitor->scale;
    return std::min(1.0, (work_height - 24) / kOnboardingHeight);
}

shell::WindowOptions onboarding_window(const std::optional<shell::Monitor>& monitor) {
    const double scale = onboarding_scale(monitor);
    auto options = shell::build_dark_window(std::string(kOnboarding), std::string(kOnboardingPage));
    // Not the login window's bare "Tulv": the two may be open together for
    // a moment, and window lists tell them apart by title.
    options.title = "Tulv · 开始";
    options.own_process = true;
    options.size = {kOnboardingWidth * scale, kOnboardingHeight * scale};
    options.resizable = false;
    options.decorations = false;
    options.skip_taskbar = false;
    options.centred = true;
    // The page draws a cloud on nothing: the desktop must show between its
    // billows, not the dark rooms' background.
    options.transparent = true;
    options.background = shell::Rgba{0, 0, 0, 0};
    if (scale < 1) options.zoom = scale;
    return options;
}

std::optional<shell::PhysicalPosition> onboarding_position(const std::optional<shell::Monitor>& monitor,
                                                           shell::LogicalSize size) {
    if (!monitor || monitor->primary) return std::nullopt;
    const double scale = monitor->scale > 0 ? monitor->scale : 1;
    const auto offset = [scale](int room, double length) {
        return std::max(0, static_cast<int>(std::lround((room - length * scale) / 2)));
    };
    return shell::PhysicalPosition{monitor->work_position.x + offset(monitor->work_size.width, size.width),
                                   monitor->work_position.y + offset(monitor->work_size.height, size.height)};
}

Task<Result<>> companion_start_job(App& app) {
    // An urgent update took the windows over: nothing of the companion's
    // comes up before its restart.
    if (app.components().update().installing.load()) co_return Result<>{};
    auto account = account::verified_profile(app.core().account);
    if (!account) co_return fail(account.error());
    auto shown = std::make_shared<bool>(false);
    std::function<Result<>()> first = [&app, account = *account, shown]() -> Result<> {
        *shown = TRY(show_first_window(app, account));
        return {};
    };
    auto opened = co_await shell::call_on_main(app.shell(), std::move(first));
    if (!opened) co_return opened;
    // The catalogue is refreshed only once the companion's windows are up:
    // onboarding refreshes it itself when a character is named.
    if (*shown) app.spawn(characters::queries::catalogue_refresh_task(*app.contexts().characters), "character-catalogue-refresh");
    app.spawn(characters::show::show_account_character(*app.contexts().characters, std::nullopt), "show-account-character");
    start_attention(app);
    // Each start makes the install id known again (or keeps analytics off).
    app.spawn(diagnostics::analytics::start_analytics(*app.contexts().diagnostics), "analytics-id");
    spawn_test_throw(app);
    co_return Result<>{};
}

void start_attention(App& app) {
    auto tasks = app.core().companion_tasks.lock();
    if (!tasks) return;
    for (const auto& task : **tasks) task.abort();
    (*tasks)->clear();
    (*tasks)->push_back(app.game_window().start_pose_rotation());
    // Started under the lock, so that a later start aborts this one's tasks
    // however their loads interleave.
    (*tasks)->push_back(desktop::start_awareness(*app.contexts().desktop));
}

}  // namespace tulv::app::start_job
