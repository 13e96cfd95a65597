#include "app/companion_calls.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/contexts.h"
#include "app/setup.h"
#include "characters/actions.h"
#include "characters/ambient.h"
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

void CompanionCalls::analytics_event(std::string_view name, const nlohmann::json& params) {
    diagnostics::analytics::analytics_event(*m_app.contexts().diagnostics, name, params);
}

void CompanionCalls::analytics_focus_changed(std::string_view label, bool focused) {
    diagnostics::analytics::analytics_focus_changed(*m_app.contexts().diagnostics, label, focused);
}

void CompanionCalls::spawn_analytics_send() {
    diagnostics::analytics::spawn_analytics_send(*m_app.contexts().diagnostics);
}

Result<> CompanionCalls::set_overlay_visible(bool visible) {
    return pet::visibility::set_overlay_visible(*m_app.contexts().pet, visible);
}

std::unique_ptr<characters::HeldReplies> CompanionCalls::hold_replies(bool despite_poison) const {
    return conversation::hold_replies(*m_app.contexts().conversation, despite_poison);
}

Result<> CompanionCalls::open_game_window(std::string page) {
    return game::open_game_window(m_app.shell(), m_app.shell(), m_app.contexts().game->update_window,
                                  std::move(page), std::nullopt);
}

void CompanionCalls::reset_game_connection() { game::reset_game_connection(m_app.game()); }

TaskHandle CompanionCalls::start_pose_rotation() {
    auto& app = m_app;
    return app.spawn(game::pose_rotation_loop(
                         &app.game(), [&app] { return game::character_idle_for_pose(app.core()); },
                         [&app] { characters::ambient::rotate_idle_pose(*app.contexts().characters); }),
                     "pose-rotation");
}

Task<void> CompanionCalls::hold_entrance() {
    return characters::entrance::hold_entrance(m_app.contexts().characters.get());
}

void CompanionCalls::run_entrance(std::optional<std::string> bond) {
    m_app.spawn(characters::entrance::run_entrance(m_app.contexts().characters.get(),
                                                   characters::entrance::EntranceSource::choose, std::move(bond)),
                "entrance");
}

void CompanionCalls::end_entrance() { characters::entrance::post_end_entrance(*m_app.contexts().characters); }

void CompanionCalls::close_film() { film::close_film(*m_app.contexts().film); }

Task<Result<>> CompanionCalls::show_character(std::string character_id) {
    return characters::show::show_character(*m_app.contexts().characters, std::move(character_id));
}

settings::ShortcutHandlers CompanionCalls::shortcut_handlers() { return app::shortcut_handlers(m_app); }

void CompanionCalls::activity_changed() { desktop::notify_activity_changed(*m_app.contexts().desktop); }

void CompanionCalls::react(std::string_view trigger) {
    characters::actions::play_reaction(*m_app.contexts().characters, trigger, nlohmann::json());
}

}  // namespace tulv::app
