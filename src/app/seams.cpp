#include "app/seams.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/contexts.h"
#include "characters/ambient.h"
#include "characters/context.h"
#include "characters/entrance.h"
#include "characters/show.h"
#include "conversation/held_replies.h"
#include "desktop/awareness.h"
#include "desktop/context.h"
#include "diagnostics/analytics.h"
#include "film/film.h"
#include "game/context.h"
#include "game/game_sync.h"
#include "game/game_window.h"
#include "game/pose_rotation.h"
#include "game/subscription.h"
#include "game/wiring.h"
#include "pet/visibility.h"
#include "shell/shell.h"

namespace tulv::app {
namespace {

// The replacement when the test gave one, else the application's own.
template <class Call>
void keep_given_or(Call& given, Call own) {
    if (!given) given = std::move(own);
}

void fill_analytics(App& app, CompanionSeams& seams) {
    keep_given_or(seams.analytics_event, {[&app](std::string_view name, const nlohmann::json& params) {
                      diagnostics::analytics::analytics_event(*app.contexts().diagnostics, name, params);
                  }});
    keep_given_or(seams.spawn_analytics_send,
                  {[&app] { diagnostics::analytics::spawn_analytics_send(*app.contexts().diagnostics); }});
    keep_given_or(seams.analytics_focus_changed, {[&app](std::string_view label, bool focused) {
                      diagnostics::analytics::analytics_focus_changed(*app.contexts().diagnostics, label, focused);
                  }});
}

void fill_game(App& app, CompanionSeams& seams) {
    keep_given_or(seams.open_game_window, {[&app](std::string page) {
                      return game::open_game_window(app.shell(), app.shell(), app.contexts().game->update_window,
                                                    std::move(page), std::nullopt);
                  }});
    keep_given_or(seams.reset_game_connection, {[&app] { game::reset_game_connection(app.game()); }});
    keep_given_or(seams.start_pose_rotation, {[&app] {
                      return app.spawn(game::pose_rotation_loop(
                                           &app.game(), [&app] { return game::character_idle_for_pose(app.core()); },
                                           [&app] { characters::ambient::rotate_idle_pose(*app.contexts().characters); }),
                                       "pose-rotation");
                  }});
}

void fill_entrance(App& app, CompanionSeams& seams) {
    keep_given_or(seams.hold_entrance,
                  {[&app] { return characters::entrance::hold_entrance(app.contexts().characters.get()); }});
    keep_given_or(seams.run_entrance, {[&app](std::optional<std::string> bond) {
                      app.spawn(characters::entrance::run_entrance(app.contexts().characters.get(),
                                                                   characters::entrance::EntranceSource::choose,
                                                                   std::move(bond)),
                                "entrance");
                  }});
    // A failed choice ends the hold from its task: carried to the main thread.
    keep_given_or(seams.end_entrance,
                  {[&app] { characters::entrance::post_end_entrance(*app.contexts().characters); }});
}

}  // namespace

CompanionSeams companion_seams(App& app, CompanionSeams given) {
    keep_given_or(given.close_film, {[&app] { film::close_film(*app.contexts().film); }});
    fill_analytics(app, given);
    fill_game(app, given);
    fill_entrance(app, given);
    keep_given_or(given.set_overlay_visible, {[&app](bool visible) {
                      return pet::visibility::set_overlay_visible(*app.contexts().pet, visible);
                  }});
    keep_given_or(given.hold_replies, {[&app](bool despite_poison) {
                      return conversation::hold_replies(*app.contexts().conversation, despite_poison);
                  }});
    keep_given_or(given.show_character, {[&app](std::string id) {
                      return characters::show::show_character(*app.contexts().characters, std::move(id));
                  }});
    keep_given_or(given.activity_changed, {[&app] { desktop::notify_activity_changed(*app.contexts().desktop); }});
    return given;
}

}  // namespace tulv::app
