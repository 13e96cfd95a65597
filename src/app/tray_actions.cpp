#include "app/program_update.h"
#include "app/tray_actions.h"

#include <nlohmann/json.hpp>

#include "app/contexts.h"
#include "account/context.h"
#include "account/login_window.h"
#include "app/app.h"
#include "app/tray_wiring.h"
#include "app/shortcut_presses.h"
#include "core/state.h"
#include "components/context.h"
#include "components/update_window.h"
#include "characters/character_box.h"
#include "pet/commands.h"
#include "pet/pet_window.h"
#include "pet/placement.h"
#include "pet/visibility.h"
#include "pet/window_ops.h"
#include "shell/shell.h"

namespace tulv::app {
namespace {

using nlohmann::json;
using settings::player_settings::PlayerSettings;
using tray::quiet::QuietChoice;
using shortcut_presses::CaptureMode;

void log_tray_failure(App& app, std::string_view event, json data) {
    log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::error, event, std::nullopt, std::move(data));
}

void finish_tray_action(App& app, const std::string& id, const Result<>& outcome) {
    if (!outcome) log_tray_failure(app, "tray_action_failed", json{{"id", id}, {"error", outcome.error()}});
    post_tray_sync(app, tray::TrayRefresh::forced);
    if (tray::TrayState* tray = app.tray_state()) ++tray->actions_finished;
}

Result<> show_or_hide(App& app) {
    const auto state = TRY(core::read_state(app.core()));
    return pet::visibility::set_overlay_visible(*app.contexts().pet, !state.overlayVisible);
}

Result<> toggle_click_through(App& app) {
    const auto state = TRY(core::read_state(app.core()));
    return pet::apply_click_through(*app.contexts().pet, !state.clickThrough);
}

// Shows the character and docks her window at its default place.
Result<> reset_position(App& app) {
    TRY(pet::visibility::set_overlay_visible(*app.contexts().pet, true));
    auto ops = pet::direct_window_ops(app.shell());
    if (!ops->exists(pet::kPetLabel)) return fail(std::string(characters::kNoPetWindow));
    app.pet_window().dock.docked = true;
    const auto size = TRY(ops->size(pet::kPetLabel));
    const auto place = TRY(pet::default_pet_position(*ops, size.width, size.height));
    return ops->move(pet::kPetLabel, place);
}

// The settings page of the game window; its failure is the page's own.
void open_settings_page(App& app) {
    const auto& open = app.seams().open_game_window;
    if (!open) return;
    if (auto opened = open("settings"); !opened) log_tray_failure(app, "game_window_failed", json{{"error", opened.error()}});
}

// A switch of the player settings, stored and then applied.
Result<> flip_setting(App& app, bool PlayerSettings::*field) {
    TRY(settings::player_settings::change_player_settings_or_undo(
        app.core().settings, app.core().data_dir, [field](PlayerSettings& s) { s.*field = !(s.*field); }));
    return reapply_quiet(app);
}

// Work that writes the settings file: on the blocking pool, then the
// outcome is logged and the tray refreshed.
Task<void> blocking_action(App* app, std::string id, std::function<Result<>()> work) {
    const auto outcome = co_await blocking(app->runtime().blocking_executor(), std::move(work));
    finish_tray_action(*app, id, outcome);
}

void run_blocking_action(App& app, const std::string& id, std::function<Result<>()> work) {
    (void)app.spawn(blocking_action(&app, id, std::move(work)), "tray_action");
}

std::optional<QuietChoice> quiet_choice(std::string_view id) {
    if (id == "quiet-hour") return QuietChoice::hour;
    if (id == "quiet-morning") return QuietChoice::morning;
    if (id == "quiet-forever") return QuietChoice::forever;
    if (id == "quiet-off") return QuietChoice::off;
    return std::nullopt;
}

std::optional<bool PlayerSettings::*> switch_field(std::string_view id) {
    if (id == "mute") return &PlayerSettings::muted;
    if (id == "music") return &PlayerSettings::music;
    if (id == "quiet-fullscreen") return &PlayerSettings::quiet_when_fullscreen;
    return std::nullopt;
}

std::optional<CaptureMode> capture_mode(std::string_view id) {
    if (id == "capture-area") return CaptureMode::area;
    if (id == "capture-full") return CaptureMode::full;
    if (id == "capture-last") return CaptureMode::last;
    return std::nullopt;
}

}  // namespace

void on_tray_menu(App& app, const std::string& id) {
    // While an update installs, every entry but "quit" only brings its
    // window forward; the menu stays as it is.
    if (id != "quit" && components::update_window_for_openers(*app.contexts().components).brought_forward()) return;
    if (id == "quit") {
        app.shell().quit();
        return finish_tray_action(app, id, {});
    }
    // Shown once an update waits: its restart, which reopens the windows.
    if (id == "restart") {
        restart_from_tray(app);
        return finish_tray_action(app, id, {});
    }
    if (!app.core().session.is_signed_in()) {
        (void)account::login_window::open_login_window(*app.contexts().account);
        return finish_tray_action(app, id, {});
    }
    if (const auto choice = quiet_choice(id))
        return run_blocking_action(app, id, [&app, c = *choice] { return tray::quiet::set_quiet_mode(quiet_parts(app), c); });
    if (const auto field = switch_field(id))
        return run_blocking_action(app, id, [&app, f = *field] { return flip_setting(app, f); });
    if (const auto mode = capture_mode(id)) shortcut_presses::start_screen_capture(app, *mode, kTrayCaptureDelay);
    Result<> outcome;
    if (id == "toggle") outcome = show_or_hide(app);
    if (id == "reset-position") outcome = reset_position(app);
    if (id == "click-through") outcome = toggle_click_through(app);
    if (id == "settings") open_settings_page(app);
    finish_tray_action(app, id, outcome);
}

}  // namespace tulv::app
