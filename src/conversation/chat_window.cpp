#include "conversation/chat_window.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "conversation/context.h"
#include "core/core.h"
#include "shell/config.h"
#include "core/state.h"
#include "commands/call.h"
#include "conversation/conversation.h"
#include "pet/pet_window.h"
#include "pet/visibility.h"
#include "voice/voice_runtime.h"
#include "shell/loop.h"
#include "shell/windows.h"
#include "shell/window_geometry.h"
#include "shell/screen.h"
#include "shell/pages.h"

namespace tulv::conversation::chat_window {
namespace {

void react(Context& ctx, std::string_view trigger) { ctx.conversation.reactions().react(trigger); }

bool has_window(const shell::Windows& windows, std::string_view label) {
    const auto labels = windows.window_labels();
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

Area work_area(const shell::Monitor& m) {
    return {double(m.work_position.x), double(m.work_position.y), double(m.work_size.width),
            double(m.work_size.height)};
}

double overlap(const shell::Monitor& m, double x, double y, double w, double h) {
    const double left = std::max(x, double(m.position.x));
    const double right = std::min(x + w, double(m.position.x) + m.size.width);
    const double top = std::max(y, double(m.position.y));
    const double bottom = std::min(y + h, double(m.position.y) + m.size.height);
    return std::max(0.0, right - left) * std::max(0.0, bottom - top);
}

// The display that holds most of the window; none when it lies on none.
Result<std::optional<shell::Monitor>> display_of(const Context& ctx, std::string_view label) {
    const auto at = TRY(ctx.shell.geometry.outer_position(label));
    const auto size = TRY(ctx.shell.geometry.inner_size(label));
    std::optional<shell::Monitor> best;
    double best_area = 0;
    for (const auto& m : ctx.shell.screen.monitors()) {
        const double area = overlap(m, at.x, at.y, size.width, size.height);
        if (area > best_area) best = m, best_area = area;
    }
    return best;
}

// Centres the chat window in the work area of its own display (the primary
// display, or the first, when it stands on none); without displays it stays.
Result<> centre_chat_window(const Context& ctx) {
    auto held = TRY(display_of(ctx, kChatLabel));
    if (!held) {
        const auto monitors = ctx.shell.screen.monitors();
        if (monitors.empty()) return {};
        const auto primary = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
        held = primary != monitors.end() ? *primary : monitors.front();
    }
    const auto size = TRY(ctx.shell.geometry.inner_size(kChatLabel));
    const Area area = work_area(*held);
    return ctx.shell.geometry.set_position(kChatLabel, {pet::saturate_round(area.x + (area.width - size.width) / 2),
                                           pet::saturate_round(area.y + (area.height - size.height) / 2)});
}

// The rectangle the character occupies in the pet window (physical px).
Result<characters::BoxF> pet_character_box(const Context& ctx) {
    const auto at = TRY(ctx.shell.geometry.outer_position(pet::kPetLabel));
    const auto size = TRY(ctx.shell.geometry.inner_size(pet::kPetLabel));
    const double scale = TRY(ctx.shell.geometry.scale_factor(pet::kPetLabel));
    return characters::character_box(at.x, at.y, size.width, size.height, scale);
}

// Show, unminimise, focus: the first failure is the answer.
Result<> bring_chat_forward(const Context& ctx) {
    TRY(ctx.shell.windows.show(kChatLabel));
    TRY(ctx.shell.windows.unminimize(kChatLabel));
    return ctx.shell.windows.focus(kChatLabel);
}

void emit_to_chat(Context& ctx, std::string_view event) {
    ctx.shell.pages.emit_to(std::string(kChatLabel), std::string(event), "null");
}

void log_chat(Context& ctx, log::LogLevel level, std::string_view event, const std::string& error) {
    log::log_event(ctx.core.logger, log::LogModule::conversation, level, event, std::nullopt,
                   nlohmann::json{{"error", error}});
}

// Publication failures are dropped: the window is what it is either way.
void note_chat_open(Context& ctx, bool open) {
    (void)core::change_state(ctx.core, [open](core::AppSnapshot& s) { s.chatOpen = open; });
}

Result<> build_chat_window(Context& ctx) {
    if (has_window(ctx.shell.windows, kChatLabel)) return bring_chat_forward(ctx);
    TRY(ctx.shell.windows.create_window(shell::config::chat_window()));
    TRY(place_chat_window(ctx));
    return bring_chat_forward(ctx);
}

// Runs on the main loop after the show that asked for it has answered.
void open_chat_window(Context& ctx) {
    auto& opening = ctx.conversation.chat_opening();
    if (ctx.stopping()) {
        opening = false;
        return;
    }
    auto built = build_chat_window(ctx);
    opening = false;
    if (built) return note_chat_open(ctx, true);
    log_chat(ctx, log::LogLevel::error, "chat_window_failed", built.error());
    note_chat_open(ctx, false);
}

Result<> show_chat(Context& ctx) {
    auto& conversation = ctx.conversation;
    if (ctx.update_window.active()) return {};
    if (!has_window(ctx.shell.windows, pet::kPetLabel)) return fail(std::string(characters::kNoPetWindow));
    TRY(ctx.shell.windows.show(pet::kPetLabel));
    const auto published = TRY(core::change_state(ctx.core, [](core::AppSnapshot& s) { s.overlayVisible = true; }));
    if (!published.chatOpen) react(ctx, "listening");
    if (has_window(ctx.shell.windows, kChatLabel)) {
        (void)place_chat_window(ctx);
        TRY(bring_chat_forward(ctx));
        TRY(core::change_state(ctx.core, [](core::AppSnapshot& s) { s.chatOpen = true; }));
        emit_to_chat(ctx, kChatShownEvent);
        return {};
    }
    // One build for any number of shows while it waits on the loop.
    if (!conversation.chat_opening().exchange(true))
        ctx.shell.loop.post_to_main([&ctx] { open_chat_window(ctx); });
    return {};
}

Result<> hide_chat(Context& ctx) {
    if (has_window(ctx.shell.windows, kChatLabel)) {
        emit_to_chat(ctx, kChatHiddenEvent);
        TRY(ctx.shell.windows.hide(kChatLabel));
    }
    chat_window_closed(ctx);
    return {};
}

}  // namespace

characters::BoxF drawn_part(const characters::BoxF& box, const pet::HitShape* shape, shell::PhysicalPosition window,
                            shell::PhysicalSize size) {
    if (!shape || shape->width == 0 || shape->height == 0) return box;
    const double sx = double(size.width) / shape->width, sy = double(size.height) / shape->height;
    double left = box.x + box.width, right = box.x;
    for (const auto& r : shape->rects) {
        const double top = window.y + r.top * sy, bottom = window.y + r.bottom * sy;
        const double l = std::max(box.x, window.x + r.left * sx);
        const double rr = std::min(box.x + box.width, window.x + r.right * sx);
        if (rr <= l || bottom <= box.y || top >= box.y + box.height) continue;
        left = std::min(left, l), right = std::max(right, rr);
    }
    if (right <= left) return box;
    return {left, box.y, right - left, box.height};
}

shell::PhysicalPosition chat_position(const characters::BoxF& her, shell::PhysicalSize chat, const Area& work) {
    const double cw = chat.width, ch = chat.height;
    const double left_room = her.x - work.x;
    const double right_room = (work.x + work.width) - (her.x + her.width);
    double x = left_room <= right_room ? her.x + her.width : her.x - cw;
    x = std::clamp(x, work.x, std::max(work.x + work.width - cw, work.x));
    const double y = std::clamp(her.y + her.height - ch, work.y, std::max(work.y + work.height - ch, work.y));
    return {pet::saturate_round(x), pet::saturate_round(y)};
}

namespace {

// Her drawn part on the screen, from the last shape her page sent.
Result<characters::BoxF> her_drawn_part(const Context& ctx) {
    const auto box = TRY(pet_character_box(ctx));
    const auto at = TRY(ctx.shell.geometry.outer_position(pet::kPetLabel));
    const auto size = TRY(ctx.shell.geometry.inner_size(pet::kPetLabel));
    std::optional<pet::HitShape> shape;
    if (auto hit = ctx.pet_window.hit.lock())
        if (const auto found = (*hit)->shapes.find(pet::kPetLabel); found != (*hit)->shapes.end()) shape = found->second;
    return drawn_part(box, shape ? &*shape : nullptr, at, size);
}

bool reaches_into(const characters::BoxF& her, shell::PhysicalPosition at, shell::PhysicalSize size) {
    return her.x < at.x + double(size.width) && at.x < her.x + her.width && her.y < at.y + double(size.height) &&
           at.y < her.y + her.height;
}

}  // namespace

Result<> place_chat_window(Context& ctx) {
    if (!has_window(ctx.shell.windows, pet::kPetLabel)) return centre_chat_window(ctx);
    const auto display = TRY(display_of(ctx, pet::kPetLabel));
    if (!display) return centre_chat_window(ctx);
    const auto chat = TRY(ctx.shell.geometry.inner_size(kChatLabel));
    const auto her = TRY(her_drawn_part(ctx));
    return ctx.shell.geometry.set_position(kChatLabel, chat_position(her, chat, work_area(*display)));
}

Result<std::optional<characters::BoxF>> clear_chat_of_her(Context& ctx) {
    const std::optional<characters::BoxF> stays;
    if (!has_window(ctx.shell.windows, kChatLabel) || !has_window(ctx.shell.windows, pet::kPetLabel)) return stays;
    if (!TRY(ctx.shell.windows.is_visible(kChatLabel))) return stays;
    const auto display = TRY(display_of(ctx, pet::kPetLabel));
    if (!display) return stays;
    const auto her = TRY(her_drawn_part(ctx));
    const auto at = TRY(ctx.shell.geometry.outer_position(kChatLabel));
    const auto chat = TRY(ctx.shell.geometry.inner_size(kChatLabel));
    if (!reaches_into(her, at, chat)) return stays;
    const auto place = chat_position(her, chat, work_area(*display));
    TRY(ctx.shell.geometry.set_position(kChatLabel, place));
    return characters::BoxF{double(place.x), double(place.y), double(chat.width), double(chat.height)};
}

Result<> set_chat_visible(Context& ctx, bool visible) { return visible ? show_chat(ctx) : hide_chat(ctx); }

Result<> open_or_hide_chat(Context& ctx, bool open) { return ctx.conversation.chat_show().set_chat_visible(open); }

void chat_window_closed(Context& ctx) {
    // A voice input belongs to the window: its transcriber goes with it.
    ctx.voice.take_job();
    chat_intent::chat_window_closed(ctx.conversation.intent());
    if (auto hit = ctx.pet_window.hit.lock()) {
        const std::string label(kChatLabel);
        (*hit)->shapes.erase(label);
        (*hit)->geometry.erase(label);
        (*hit)->catching.erase(label);
        ++(*hit)->generation;
    }
    // Voice input does not exist yet, so there is no voice job to stop.
    (void)core::change_state(ctx.core, [](core::AppSnapshot& s) {
        s.chatOpen = false;
        s.chat.dayContext.reset();
    });
}

void chat_follow_pet(Context& ctx) {
    if (!has_window(ctx.shell.windows, kChatLabel)) return;
    if (auto shown = ctx.shell.windows.is_visible(kChatLabel); !shown || !*shown) return;
    if (auto placed = place_chat_window(ctx); !placed)
        log_chat(ctx, log::LogLevel::warn, "chat_follow_failed", placed.error());
}

void toggle_chat(Context& ctx) {
    const auto state = core::read_state(ctx.core);
    if (!state) return;
    // The shortcut has no page to answer: a failure only reaches the log.
    if (auto done = set_chat_visible(ctx, !state->chatOpen); !done)
        log_chat(ctx, log::LogLevel::warn, "chat_toggle_failed", done.error());
}

Result<> set_chat_open(const commands::Call& call, bool open) {
    return set_chat_visible(call.context<Context>(), open);
}

}  // namespace tulv::conversation::chat_window
