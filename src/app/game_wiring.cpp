#include "app/game_wiring.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "agent/computer.h"
#include "app/contexts.h"
#include "characters/ambient.h"
#include "characters/context.h"
#include "characters/show.h"
#include "game/context.h"
#include "game/game_sync.h"
#include "game/outreach_gate.h"
#include "game/subscription.h"
#include "shell/shell.h"

namespace tulv::app {
namespace {

game::GameHooks app_hooks(App& app, game::FriendFileHook friend_file) {
    game::GameHooks hooks;
    hooks.emit = [&app](std::string_view event, const nlohmann::json& payload) {
        app.shell().emit(std::string(event), payload.dump());
    };
    hooks.reload = [&app](std::uint64_t revision, bool intimacy_changed) {
        app.spawn(characters::ambient::manifest_reload_task(*app.contexts().characters, revision, intimacy_changed), "manifest-reload");
    };
    hooks.wake_beat = [&app] { app.computer().wake_beat(); };
    hooks.outreach = [&app](const std::string& id) {
        game::outreach_gate(game::app_outreach_facts(*app.contexts().game), app.core().logger, id);
    };
    hooks.friend_file = std::move(friend_file);
    hooks.mark_unavailable = [&app](const std::string& character_id) { return mark_character_unavailable(app, character_id); };
    return hooks;
}

std::function<net::ServiceHandle()> app_service(App& app) {
    return [&app] { return app.service(); };
}

}  // namespace

Result<> mark_character_unavailable(App& app, std::string_view character_id) {
    auto held = app.core().action.lock();
    const auto replies = app.companion_calls().hold_replies(true);
    return characters::show::mark_character_unavailable(*app.contexts().characters, *replies, character_id);
}

std::unique_ptr<game::Game> make_app_game(App& app, std::shared_ptr<net::Client> stream_client,
                                          game::FriendFileHook friend_file) {
    return std::make_unique<game::Game>(app.core().data_dir, app.core().logger, app.runtime().executor(),
                                        app.runtime().blocking_executor(),
                                        game::service_io(app_service(app), std::move(stream_client)),
                                        app_hooks(app, std::move(friend_file)), app.platform().away_reason());
}

}  // namespace tulv::app
