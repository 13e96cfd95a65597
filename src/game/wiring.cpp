#include "game/wiring.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "characters/ambient.h"
#include "characters/show.h"
#include "components/relaunch.h"
#include "game/game_sync.h"
#include "game/outreach_gate.h"
#include "game/pose_rotation.h"
#include "game/subscription.h"
#include "shell/shell.h"

namespace tulv::game {
namespace {

// True when a reply plays, is prepared, waits or follows later; a broken
// reply state counts as speaking.
bool reply_under_way(app::App& app) {
    const auto replies = app.seams().hold_replies(false);
    return !replies || replies->under_way();
}

// The outreach turn starts only while no reply is under way, decided under
// the reply queue's lock: a turn of the player's that ended after the gate
// looked may have left one (its routing does not take the action lock).
bool begin_outreach_turn(app::App& app, const std::string& id) {
    const auto replies = app.seams().hold_replies(false);
    if (!replies || replies->under_way()) return false;
    return replies->open_outreach_turn(id);
}

GameHooks app_hooks(app::App& app, FriendFileHook friend_file) {
    GameHooks hooks;
    hooks.emit = [&app](std::string_view event, const nlohmann::json& payload) {
        app.shell().emit(std::string(event), payload.dump());
    };
    hooks.reload = [&app](std::uint64_t revision, bool intimacy_changed) {
        app.spawn(characters::ambient::manifest_reload_task(*app.contexts().characters, revision, intimacy_changed), "manifest-reload");
    };
    hooks.outreach = [&app](const std::string& id) {
        outreach_gate(app_outreach_facts(app), app.core().logger, id);
    };
    hooks.friend_file = std::move(friend_file);
    hooks.mark_unavailable = [&app](const std::string& character_id) {
        auto held = app.core().action.lock();
        const auto replies = app.seams().hold_replies(true);
        return characters::show::mark_character_unavailable(*app.contexts().characters, *replies, character_id);
    };
    return hooks;
}

std::function<net::ServiceHandle()> app_service(app::App& app) {
    return [&app] { return app.service(); };
}

}  // namespace

std::unique_ptr<Game> make_app_game(app::App& app, FriendFileHook friend_file) {
    return std::make_unique<Game>(app.core().data_dir, app.core().logger, app.runtime().executor(),
                                  app.runtime().blocking_executor(), service_io(app_service(app), nullptr),
                                  app_hooks(app, std::move(friend_file)));
}

void install_game(app::App& app, std::shared_ptr<net::Client> stream_client, AwayReason away_reason) {
    app.game().set_io(service_io(app_service(app), std::move(stream_client)));
    app.game().set_away_reason(std::move(away_reason));
    auto& seams = app.seams();
    seams.open_game_window = [&app](std::string page) {
        return open_game_window(app.shell(), app_update_window(app), std::move(page), std::nullopt);
    };
    seams.reset_game_connection = [&app] { reset_game_connection(app.game()); };
    seams.start_pose_rotation = [&app] {
        return app.spawn(pose_rotation_loop(&app.game(), [&app] { return character_idle_for_pose(app); },
                                            [&app] { characters::ambient::rotate_idle_pose(*app.contexts().characters); }),
                         "pose-rotation");
    };
}

OutreachFacts app_outreach_facts(app::App& app) {
    OutreachFacts facts;
    facts.hold_actions = [&app] { return app.core().action.lock(); };
    facts.since_resumed = [&app]() -> std::optional<std::chrono::steady_clock::duration> {
        const auto* resumed = app.resumed();
        if (!resumed || !resumed->relaunch) return std::nullopt;
        return std::chrono::steady_clock::now() - resumed->resumed_at;
    };
    facts.on_desktop = [&app]() -> Result<OnDesktop> {
        auto state = app.core().state.lock();
        if (!state) return fail(std::string(kCompanionUnreadable));
        return OnDesktop{(*state)->overlayVisible, (*state)->quiet};
    };
    facts.entrance_holding = [&app] {
        const auto& holding = app.seams().entrance_holding;
        return holding && holding();
    };
    facts.character_is_speaking = [&app] { return reply_under_way(app); };
    facts.away_reason = [&app](std::chrono::seconds limit) { return app.game().away_reason(limit); };
    facts.begin_turn = [&app](const std::string& id) { return begin_outreach_turn(app, id); };
    return facts;
}

UpdateWindow app_update_window(app::App&) { return {}; }

bool character_idle_for_pose(app::App& app) {
    auto state = app.core().state.lock();
    if (!state) return true;
    const auto& s = **state;
    return s.phase != core::ReplyPhase::generating && !s.replyRequestId && s.replyPending == 0 && !s.chat.busy &&
           !s.action_id;
}

}  // namespace tulv::game
