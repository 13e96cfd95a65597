#include "pet/visibility.h"

#include <algorithm>

#include "pet/context.h"
#include "core/core.h"
#include "shell/main_call.h"
#include "core/state.h"
#include "characters/character_box.h"
#include "shell/windows.h"

namespace tulv::pet::visibility {
namespace {

constexpr std::string_view kPet = "pet";

bool has_pet_window(const shell::Windows& windows) {
    const auto labels = windows.window_labels();
    return std::find(labels.begin(), labels.end(), kPet) != labels.end();
}

Result<> hide_pet_and_beside(pet::Context& ctx) {
    // The chat goes first: when it cannot be put away the character stays,
    // so the chat never floats beside an empty desktop.
    TRY(ctx.neighbours.put_chat_away());
    ctx.film.close_film();
    return ctx.shell.windows.hide(kPet);
}

// The change a hide makes: she is off the desktop and her action clip ends.
void put_away(core::AppSnapshot& state) {
    state.overlayVisible = false;
    state.action_id.reset();
}

}  // namespace

Result<> set_overlay_visible(pet::Context& ctx, bool visible) {
    // While an update installs the pet stays hidden behind the update
    // window; hiding still works.
    if (visible && ctx.update_window.active()) return {};
    if (!has_pet_window(ctx.shell.windows)) return fail(std::string(characters::kNoPetWindow));
    if (visible) {
        TRY(ctx.shell.windows.show(kPet));
    } else {
        TRY(hide_pet_and_beside(ctx));
        ctx.analytics.spawn_analytics_send();
    }
    auto changed = core::change_state(ctx.core, [visible](core::AppSnapshot& state) {
        if (visible) state.overlayVisible = true;
        else put_away(state);
    });
    if (!changed) return fail(changed.error());
    return {};
}

void note_put_away_for_update(pet::Context& ctx) {
    (void)core::change_state(ctx.core, [](core::AppSnapshot& state) {
        put_away(state);
        state.chatOpen = false;
    });
}

Task<Result<>> set_overlay_visible_later(pet::Context& ctx, bool visible) {
    std::function<Result<>()> work = [&ctx, visible] { return set_overlay_visible(ctx, visible); };
    co_return co_await shell::call_on_main(ctx.shell.loop, std::move(work));
}

Result<> set_overlay(const commands::Call& call, bool visible) { return set_overlay_visible(call.context<pet::Context>(), visible); }

}  // namespace tulv::pet::visibility
