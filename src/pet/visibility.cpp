#include "pet/visibility.h"

#include <algorithm>

#include "app/app.h"
#include "shell/main_call.h"
#include "core/state.h"
#include "characters/character_box.h"
#include "pet/later_owners.h"
#include "shell/shell.h"

namespace tulv::pet::visibility {
namespace {

constexpr std::string_view kPet = "pet";

bool has_pet_window(const shell::Shell& shell) {
    const auto labels = shell.window_labels();
    return std::find(labels.begin(), labels.end(), kPet) != labels.end();
}

Result<> hide_pet_and_beside(app::App& app) {
    // The chat goes first: when it cannot be put away the character stays,
    // so the chat never floats beside an empty desktop.
    TRY(put_chat_away(app));
    if (const auto& close_film = app.seams().close_film) close_film();
    return app.shell().hide(kPet);
}

}  // namespace

Result<> set_overlay_visible(app::App& app, bool visible) {
    // No update installs itself on this platform, so a show is never held
    // back for one.
    if (!has_pet_window(app.shell())) return fail(std::string(characters::kNoPetWindow));
    if (visible) {
        TRY(app.shell().show(kPet));
    } else {
        TRY(hide_pet_and_beside(app));
        if (const auto& send = app.seams().spawn_analytics_send) send();
    }
    auto changed = core::change_state(app.core(), [visible](core::AppSnapshot& state) {
        state.overlayVisible = visible;
        if (!visible) state.action_id.reset();
    });
    if (!changed) return fail(changed.error());
    return {};
}

Task<Result<>> set_overlay_visible_later(app::App& app, bool visible) {
    std::function<Result<>()> work = [&app, visible] { return set_overlay_visible(app, visible); };
    co_return co_await shell::call_on_main(app.shell(), std::move(work));
}

Result<> set_overlay(const commands::Call& call, bool visible) { return set_overlay_visible(call.app, visible); }

}  // namespace tulv::pet::visibility
