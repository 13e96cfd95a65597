#include "pet/window_events.h"

#include <nlohmann/json.hpp>

#include "pet/context.h"
#include "core/core.h"
#include "shell/loop.h"
#include "shell/windows.h"
#include "core/onboarding_check.h"
#include "commands/window_guards.h"
#include "pet/hit_test.h"
#include "pet/pet_window.h"
#include "pet/placement.h"
#include "pet/scale.h"
#include "characters/entrance.h"
#include "voice/permissions_watcher.h"

namespace tulv::pet {
namespace {

using namespace std::chrono_literals;
using shell::WindowEventKind;
namespace w = commands::window_guards;

constexpr auto kPermissionRefreshGap = 2s;
void note_focus(pet::Context& ctx, std::string_view label, bool focused) {
    ctx.analytics.analytics_focus_changed(label, focused);
}

void on_pet_moved(pet::Context& ctx) {
    // The chat first: the film stands beside where the chat now is.
    ctx.neighbours.chat_follow_pet();
    if (auto placed = ctx.neighbours.place_film_window(); !placed)
        log::log_event(ctx.core.logger, log::LogModule::player, log::LogLevel::warn, "film_follow_failed",
                       std::nullopt, nlohmann::json{{"error", placed.error()}});
    restart_position_save(ctx);
}

void on_destroyed(pet::Context& ctx, std::string_view label) {
    note_focus(ctx, label, false);
    if (auto pin = w::numbered_label(label, w::kPinPrefix)) ctx.neighbours.forget_pin(*pin);
    if (label.starts_with(w::kEntrancePrefix)) characters::entrance::end_entrance_with_label(ctx.characters, label);
    if (label == kChatLabel) ctx.neighbours.on_chat_window_destroyed();
}

void on_focus_gained(pet::Context& ctx) {
    auto last = ctx.pet_window.last_permission_refresh.lock();
    if (!last) return;
    if (permission_refresh_due(**last, std::chrono::steady_clock::now())) voice::spawn_permission_refresh(ctx.voice);
}

void on_close_requested(pet::Context& ctx, shell::WindowEvent& event) {
    const std::string_view label = event.label;
    if (label == kChatLabel && !ctx.stopping()) {
        event.prevent_close = true;
        ctx.neighbours.hide_chat_window();
    } else if (label == w::kUpdate) {
        event.prevent_close = true;
    } else if (label == w::kLogin && !ctx.core.session.is_signed_in()) {
        ctx.shell.loop.quit();
    } else if (label == w::kOnboarding) {
        // A failure to tell counts as onboarding still due.
        if (core::needs_onboarding(ctx.core).value_or(true)) ctx.shell.loop.quit();
    }
}

}  // namespace

bool permission_refresh_due(std::optional<std::chrono::steady_clock::time_point>& last,
                            std::chrono::steady_clock::time_point now) {
    if (last && now - *last < kPermissionRefreshGap) return false;
    last = now;
    return true;
}

void on_window_event(pet::Context& ctx, shell::WindowEvent& event) {
    const std::string_view label = event.label;
    const auto kind = event.kind;
    if ((kind == WindowEventKind::moved || kind == WindowEventKind::resized || kind == WindowEventKind::scale_changed) &&
        (label == kPetLabel || label == kChatLabel))
        forget_hit_geometry(ctx, label);
    if (label == kPetLabel && (kind == WindowEventKind::moved || kind == WindowEventKind::resized))
        note_pet_frame(ctx);
    if (label == kPetLabel && kind == WindowEventKind::moved)
        on_pet_moved(ctx);
    else if (kind == WindowEventKind::destroyed)
        on_destroyed(ctx, label);
    else if (kind == WindowEventKind::focused || kind == WindowEventKind::unfocused) {
        note_focus(ctx, label, kind == WindowEventKind::focused);
        if (kind == WindowEventKind::focused) on_focus_gained(ctx);
    }
    if (kind == WindowEventKind::close_requested) on_close_requested(ctx, event);
}

void emit_native_shell_failed(pet::Context& ctx, std::string_view webview, std::string_view error) {
    log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::warn, "native_shell_failed", std::nullopt,
                   nlohmann::json{{"webview", webview}, {"error", error}});
}

void install_window_events(pet::Context& ctx) {
    ctx.shell.windows.set_window_event_handler([&ctx](shell::WindowEvent& event) { on_window_event(ctx, event); });
}

}  // namespace tulv::pet
