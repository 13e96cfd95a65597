#include "film/film.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "film/context.h"
#include "core/core.h"
#include "shell/loop.h"
#include "shell/screen.h"
#include "shell/window_geometry.h"
#include "shell/windows.h"
#include "shell/main_call.h"
#include "core/state.h"
#include "base/runtime.h"
#include "base/threads.h"
#include "commands/gate.h"
#include "commands/window_guards.h"
#include "pet/pet_window.h"

namespace tulv::film {
namespace {

namespace w = commands::window_guards;

bool has_window(const shell::Windows& windows, std::string_view label) {
    const auto labels = windows.window_labels();
    return std::ranges::find(labels, label) != labels.end();
}

// Main thread: the window itself goes; nothing asks its page first.
void close_film_window(film::Context& ctx) {
    if (!has_window(ctx.shell.windows, kFilmLabel)) return;
    if (auto closed = ctx.shell.windows.close(kFilmLabel); !closed)
        log::log_event(ctx.core.logger, log::LogModule::player, log::LogLevel::error, "film_close_failed",
                       std::nullopt, nlohmann::json{{"error", closed.error()}});
}

void forget_if_still(film::Context& ctx, const std::string& key) {
    auto lock = ctx.film.showing.lock();
    if (lock && **lock == key) (**lock).reset();
}

// Main thread: build hidden, size and place, then show, so that the window
// is never seen anywhere but beside her.
Result<> create_film_window(film::Context& ctx, const std::string& url) {
    TRY(ctx.shell.windows.create_window(film_window(url)));
    TRY(place_film_window(ctx));
    return ctx.shell.windows.show(kFilmLabel);
}

// Waits, on the runtime's timer, until no film window is left; false when
// one is still there after every look.
Task<Result<bool>> old_window_gone(film::Context& ctx) {
    for (int look = 0; look < kCloseLooks; ++look) {
        // Shared: the loop may look after this wait gave up.
        auto present = std::make_shared<bool>(true);
        std::function<Result<>()> check = [present, &ctx] {
            *present = has_window(ctx.shell.windows, kFilmLabel);
            return Result<>{};
        };
        auto looked = co_await shell::call_on_main(ctx.shell.loop, std::move(check));
        if (!looked) co_return fail(looked.error());
        if (!*present) co_return true;
        co_await sleep_for(kCloseLookGap);
    }
    co_return false;
}

}  // namespace

Placement film_placement(const characters::BoxF& character, double scale,
                         const std::optional<characters::BoxF>& work_area,
                         const std::optional<characters::BoxF>& chat) {
    const double height = std::round(0.86 * character.height);
    const double width = std::round(2 * height / 3);
    const double gap = 8 * scale;
    const double left = character.x - gap - width;
    const double right = character.x + character.width + gap;
    double top = character.y + character.height - height;
    double x = left;
    if (work_area) {
        const auto& a = *work_area;
        // Inside the work area vertically; a film taller than it sticks to its top.
        top = std::clamp(top, a.y, std::max(a.y, a.y + a.height - height));
        // Left of her, unless that crosses the work area's left edge and the
        // right side fits; when neither fits it stays on the left.
        if (left < a.x && right + width <= a.x + a.width) x = right;
    }
    // Never over the chat: past it, on the side of her it stands on.
    if (chat && x < chat->x + chat->width && x + width > chat->x && top < chat->y + chat->height &&
        top + height > chat->y)
        x = chat->x + chat->width / 2 < character.x + character.width / 2 ? chat->x - gap - width
                                                                          : chat->x + chat->width + gap;
    const auto length = [](double v) { return v > 0 ? pet::saturate_round(v) : 0; };
    return {{pet::saturate_round(x), pet::saturate_round(top)}, {length(width), length(height)}};
}

bool film_is_showing(film::Context& ctx, std::string_view key) {
    auto lock = ctx.film.showing.lock();
    return lock && **lock && ***lock == key;
}

void close_film(film::Context& ctx) {
    if (auto lock = ctx.film.showing.lock()) (**lock).reset();
    if (threads::is_main_thread()) return close_film_window(ctx);
    // Window operations belong to the main thread; the caller does not wait.
    ctx.shell.loop.post_to_main([&ctx] { close_film_window(ctx); });
}

Result<> place_film_window(film::Context& ctx, std::optional<characters::BoxF> chat_moved_to) {
    // Nothing to follow, or nothing to place.
    if (!has_window(ctx.shell.windows, pet::kPetLabel) || !has_window(ctx.shell.windows, kFilmLabel)) return {};
    const auto at = TRY(ctx.shell.geometry.outer_position(pet::kPetLabel));
    const auto size = TRY(ctx.shell.geometry.inner_size(pet::kPetLabel));
    const double scale = TRY(ctx.shell.geometry.scale_factor(pet::kPetLabel));
    const auto box = characters::character_box(at.x, at.y, size.width, size.height, scale);
    const auto monitors = ctx.shell.screen.monitors();
    std::optional<characters::BoxF> work;
    if (const auto* m = characters::nearest_monitor(monitors, box.x + box.width / 2, box.y + box.height / 2))
        work = characters::BoxF{double(m->work_position.x), double(m->work_position.y), double(m->work_size.width),
                         double(m->work_size.height)};
    std::optional<characters::BoxF> chat = chat_moved_to;
    if (!chat && has_window(ctx.shell.windows, pet::kChatLabel))
        if (const auto shown = ctx.shell.windows.is_visible(pet::kChatLabel); shown && *shown) {
            const auto chat_at = TRY(ctx.shell.geometry.outer_position(pet::kChatLabel));
            const auto chat_size = TRY(ctx.shell.geometry.inner_size(pet::kChatLabel));
            chat = characters::BoxF{double(chat_at.x), double(chat_at.y), double(chat_size.width),
                                    double(chat_size.height)};
        }
    const auto placed = film_placement(box, scale, work, chat);
    TRY(ctx.shell.geometry.set_size(kFilmLabel, placed.size));
    return ctx.shell.geometry.set_position(kFilmLabel, placed.position);
}

shell::WindowOptions film_window(std::string url) {
    shell::WindowOptions options;
    options.label = std::string(kFilmLabel);
    options.url = std::move(url);
    options.title = "Tulv";
    // Replaced by the placement before the window is first shown.
    options.size = {172, 258};
    options.transparent = true;
    options.decorations = false;
    options.always_on_top = true;
    options.skip_taskbar = true;
    options.resizable = false;
    options.focusable = false;
    options.visible = false;
    options.autoplay = true;
    // Its page holds the decoded film, its player and their caches: in a web
    // process of its own they go back to the system when it closes, instead
    // of staying in the process that her pet and the chat keep.
    options.own_process = true;
    return options;
}

Task<Result<>> open_film_window(film::Context& ctx, std::string caller, std::string key, std::string url_base,
                                std::string event, nlohmann::json data) {
    if (ctx.update_window.active()) co_return fail(std::string(commands::kUpdatingRefusal));
    if (auto allowed = w::require_window(caller, w::kPetGameChat); !allowed) co_return fail(allowed.error());
    const auto state = core::read_state(ctx.core);
    if (!state) co_return fail(std::string(kStateBroken));
    if (!state->overlayVisible) co_return fail(std::string(kCharacterAway));
    const unsigned volume = state->replyVolume;

    auto held = co_await ctx.film.open_lock.lock();
    close_film(ctx);
    auto gone = co_await old_window_gone(ctx);
    if (!gone) co_return fail(gone.error());
    if (!*gone) co_return fail(std::string(kStillClosing));
    {
        auto lock = ctx.film.showing.lock();
        if (!lock) co_return fail(std::string(kShowingBroken));
        **lock = key;
    }
    const std::string url = url_base + std::to_string(volume);
    std::function<Result<>()> create = [&ctx, url] { return create_film_window(ctx, url); };
    auto created = co_await shell::call_on_main(ctx.shell.loop, std::move(create));
    if (!created) {
        forget_if_still(ctx, key);
        co_return fail(created.error());
    }
    // What she was shown is also counted, with the same data.
    ctx.analytics.analytics_event(event, data);
    log::log_event(ctx.core.logger, log::LogModule::player, log::LogLevel::info, event, std::nullopt,
                   std::move(data));
    co_return Result<>{};
}

}  // namespace tulv::film
