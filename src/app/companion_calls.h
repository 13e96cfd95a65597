// What the subsystems' code calls in the parts above it, on the records the
// application made: the analytics queue, the game window and its progress,
// the entrance's steps, the film window, the pet's visibility, the reply
// queue, the character's show and reactions, the shortcut handlers and the
// activity upload. Each interface is declared by the lowest folder that calls
// it (log/analytics_events.h, characters/context.h, ...).
//
// Made with the application, before the records that hold it; each call
// reaches its owner's record, made later, at the call. The window calls run
// on the main thread; the rest on any thread.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "account/context.h"
#include "base/async.h"
#include "base/result.h"
#include "base/runtime.h"
#include "characters/context.h"
#include "characters/replies.h"
#include "desktop/awareness.h"
#include "log/analytics_events.h"
#include "pet/context.h"
#include "settings/context.h"
#include "settings/shortcut_actions.h"

namespace tulv::app {

class App;

class CompanionCalls final : public log::AnalyticsEvents,
                             public characters::Neighbours,
                             public characters::ReplyQueue,
                             public characters::GameWindow,
                             public characters::EntranceSteps,
                             public pet::FilmBeside,
                             public account::Companion,
                             public settings::Neighbours,
                             public desktop::Reactions {
public:
    explicit CompanionCalls(App& app) : m_app(app) {}

    void analytics_event(std::string_view name, const nlohmann::json& params) override;
    void analytics_focus_changed(std::string_view label, bool focused) override;
    void spawn_analytics_send() override;

    Result<> set_overlay_visible(bool visible) override;
    std::unique_ptr<characters::HeldReplies> hold_replies(bool despite_poison) const override;

    Result<> open_game_window(std::string page) override;
    void reset_game_connection() override;
    TaskHandle start_pose_rotation() override;

    Task<void> hold_entrance() override;
    void run_entrance(std::optional<std::string> bond) override;
    // A failed choice ends the hold from its task: carried to the main thread.
    void end_entrance() override;

    void close_film() override;

    Task<Result<>> show_character(std::string character_id) override;

    settings::ShortcutHandlers shortcut_handlers() override;
    void activity_changed() override;

    void react(std::string_view trigger) override;

private:
    App& m_app;
};

}  // namespace tulv::app
