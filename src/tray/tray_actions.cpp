#include "tray/tray_actions.h"

#include <nlohmann/json.hpp>

#include "account/login_window.h"
#include "capture/session.h"
#include "characters/character_box.h"
#include "characters/context.h"
#include "components/components.h"
#include "components/context.h"
#include "components/update_flow.h"
#include "components/update_window.h"
#include "core/state.h"
#include "pet/commands.h"
#include "pet/context.h"
#include "pet/pet_window.h"
#include "pet/placement.h"
#include "pet/visibility.h"
#include "pet/window_ops.h"
#include "shell/loop.h"
#include "tray/context.h"
#include "tray/quiet.h"
#include "tray/tray_sync.h"

namespace tulv::tray {
namespace {

using nlohmann::json;
using settings::player_settings::PlayerSettings;
using quiet::QuietChoice;
using capture::CaptureMode;

void log_tray_failure(const Context& ctx, std::string_view event, json data) {
    log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::error, event, std::nullopt, std::move(data));
}

void finish_tray_action(const Context& ctx, const std::string& id, const Result<>& outcome) {
    if (!outcome) log_tray_failure(ctx, "tray_action_failed", json{{"id", id}, {"error", outcome.error()}});
    post_tray_sync(ctx, TrayRefresh::forced);
    if (ctx.state.icon_up.load()) ++ctx.state.actions_finished;
}

// Shown once an update waits: the restart into it, which reopens the
// windows; without an installed update, a plain quit.
void restart(const Context& ctx) {
    if (!ctx.components.components.update().ready.load()) {
        ctx.loop.quit();
        return;
    }
    (void)ctx.spawn(components::relaunch_for_update(ctx.components, "tray"), "update_restart");
}

Result<> show_or_hide(const Context& ctx) {
    const auto state = TRY(core::read_state(ctx.core));
    return pet::visibility::set_overlay_visible(ctx.pet, !state.overlayVisible);
}

Result<> toggle_click_through(const Context& ctx) {
    const auto state = TRY(core::read_state(ctx.core));
    return pet::apply_click_through(ctx.pet, !state.clickThrough);
}

// Shows the character and docks her window at its default place.
Result<> reset_position(const Context& ctx) {
    TRY(pet::visibility::set_overlay_visible(ctx.pet, true));
    auto ops = pet::direct_window_ops(ctx.pet.shell);
    if (!ops->exists(pet::kPetLabel)) return fail(std::string(characters::kNoPetWindow));
    ctx.pet.pet_window.dock.docked = true;
    const auto size = TRY(ops->size(pet::kPetLabel));
    const auto place = TRY(pet::default_pet_position(*ops, size.width, size.height));
    return ops->move(pet::kPetLabel, place);
}

// The settings page of the game window; its failure is the page's own.
void open_settings_page(const Context& ctx) {
    if (auto opened = ctx.game_window.open_game_window("settings"); !opened) log_tray_failure(ctx, "game_window_failed", json{{"error", opened.error()}});
}

// A switch of the player settings, stored and then applied.
Result<> flip_setting(const Context& ctx, bool PlayerSettings::*field) {
    TRY(settings::player_settings::change_player_settings_or_undo(
        ctx.core.settings, ctx.core.data_dir, [field](PlayerSettings& s) { s.*field = !(s.*field); }));
    return quiet::apply_quiet(ctx);
}

// Work that writes the settings file: on the blocking pool, then the
// outcome is logged and the tray refreshed.
Task<void> blocking_action(const Context* ctx, std::string id, std::function<Result<>()> work) {
    const auto outcome = co_await blocking(ctx->blocking, std::move(work));
    finish_tray_action(*ctx, id, outcome);
}

void run_blocking_action(const Context& ctx, const std::string& id, std::function<Result<>()> work) {
    (void)ctx.spawn(blocking_action(&ctx, id, std::move(work)), "tray_action");
}

// The menu leaves the screen before the grab.
Task<void> delayed_capture(capture::Context* capture, CaptureMode mode) {
    co_await sleep_for(kTrayCaptureDelay);
    co_await capture::take_screen_capture(*capture, mode);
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

void on_tray_menu(Context& ctx, const std::string& id) {
    // While an update installs, every entry but "quit" only brings its
    // window forward; the menu stays as it is.
    if (id != "quit" && components::OpenersUpdateWindow(ctx.components).brought_forward()) return;
    if (id == "quit") {
        ctx.loop.quit();
        return finish_tray_action(ctx, id, {});
    }
    if (id == "restart") {
        restart(ctx);
        return finish_tray_action(ctx, id, {});
    }
    if (!ctx.core.session.is_signed_in()) {
        (void)account::login_window::open_login_window(ctx.account);
        return finish_tray_action(ctx, id, {});
    }
    if (const auto choice = quiet_choice(id))
        return run_blocking_action(ctx, id, [&ctx, c = *choice] { return quiet::set_quiet_mode(ctx, c); });
    if (const auto field = switch_field(id))
        return run_blocking_action(ctx, id, [&ctx, f = *field] { return flip_setting(ctx, f); });
    if (const auto mode = capture_mode(id)) (void)ctx.spawn(delayed_capture(&ctx.capture, *mode), "screen_capture");
    Result<> outcome;
    if (id == "toggle") outcome = show_or_hide(ctx);
    if (id == "reset-position") outcome = reset_position(ctx);
    if (id == "click-through") outcome = toggle_click_through(ctx);
    if (id == "settings") open_settings_page(ctx);
    finish_tray_action(ctx, id, outcome);
}

}  // namespace tulv::tray
