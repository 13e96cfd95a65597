#include "app/shortcut_presses.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/contexts.h"
#include "core/state.h"
#include "capture/session.h"
#include "conversation/conversation.h"
#include "conversation/turn_runner.h"
#include "log/logger.h"
#include "pet/commands.h"
#include "pet/visibility.h"
#include "tray/quiet.h"

namespace tulv::app::shortcut_presses {
namespace {

using nlohmann::json;

void log_press_failure(App& app, const std::string& error) {
    log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::error, "shortcut_failed", std::nullopt,
                   json{{"error", error}});
}

void report(App& app, const Result<>& outcome) {
    if (!outcome) log_press_failure(app, outcome.error());
}

Task<void> summon_task(App* app) {
    std::function<Result<>()> tail = [app] { return end_quiet_and_summon(*app); };
    const auto outcome = co_await blocking(app->runtime().blocking_executor(), std::move(tail));
    report(*app, outcome);
}

}  // namespace

void press_click_through(App& app) {
    const auto state = core::read_state(app.core());
    if (!state) return;
    report(app, pet::apply_click_through(*app.contexts().pet, !state->clickThrough));
}

void press_toggle_character(App& app) {
    const auto state = core::read_state(app.core());
    if (!state) return;
    report(app, pet::visibility::set_overlay_visible(*app.contexts().pet, !state->overlayVisible));
}

void press_summon(App& app) {
    if (!core::read_state(app.core())) return;
    if (auto shown = pet::visibility::set_overlay_visible(*app.contexts().pet, true); !shown) return log_press_failure(app, shown.error());
    (void)app.spawn(summon_task(&app), "summon");
}

void press_capture(App& app) {
    if (!core::read_state(app.core())) return;
    (void)app.spawn(capture::take_screen_capture(*app.contexts().capture, CaptureMode::area), "screen_capture");
}

Result<> end_quiet_and_summon(App& app) {
    bool quiet_stored = false;
    {
        auto settings = app.core().settings.lock();
        if (!settings) return fail(std::string(settings::player_settings::kReadError));
        quiet_stored = (*settings)->quiet_until.has_value();
    }
    if (quiet_stored) TRY(tray::quiet::set_quiet_mode(*app.contexts().tray, tray::quiet::QuietChoice::off));
    // Under the action lock and the reply-queue lock: trigger turns are
    // submitted one at a time.
    auto acting = app.core().action.lock();
    auto queue = app.conversation().replies().reply_queue().lock_ignoring_poison();
    if (!conversation::turn_runner::update_companion_state(*app.contexts().conversation,
                                                             conversation::turn_opener::Summon{}))
        return fail(std::string(kBusy));
    return {};
}

}  // namespace tulv::app::shortcut_presses
