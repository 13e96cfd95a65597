// What the subsystems' code calls in the parts above it, on the records the
// application made: the analytics queue, the game window and its progress,
// the entrance's steps, the film window, the pet's visibility, the reply
// queue, the character's show and reactions, the shortcut actions, the
// activity upload, the analytics sends, the delivery reports and the log
// upload's service. Each interface is declared by the lowest folder that calls
// it (log/analytics_events.h, characters/context.h, ...).
//
// Made with the application, before the records that hold it; each call
// reaches its owner's record, made later, at the call. The window calls run
// on the main thread; the rest on any thread.
#pragma once

#include <cstdint>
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
#include "diagnostics/analytics.h"
#include "diagnostics/delivery_reports.h"
#include "diagnostics/log_upload.h"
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
                             public settings::ShortcutActions,
                             public desktop::Reactions,
                             public diagnostics::log_upload::Destination,
                             public diagnostics::analytics::Outbox,
                             public diagnostics::delivery::ConsentFacts,
                             public diagnostics::delivery::ReportOut {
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

    void activity_changed() override;

    // Every action is handled, each by one small function
    // (shortcut_presses.h).
    bool handles(settings::ShortcutAction action) const override;
    void run(settings::ShortcutAction action) override;

    void react(std::string_view trigger) override;

    net::ServiceHandle service() override;
    Task<std::string> install_id() override;

    // Batches go out through the typed service call; a dropped batch is a
    // warning of the module "app".
    Task<Result<>> post_analytics(nlohmann::json body) override;
    nlohmann::json analytics_user_properties() override;
    void analytics_warning(std::string_view event, nlohmann::json data) override;

    // The consent check reads the routes and the saved sign-in held in
    // memory; reports go out through the gateway on the delivery reports'
    // own client.
    Result<std::optional<diagnostics::delivery::SignedIn>> consent_sign_in() override;
    Result<std::optional<std::string>> consent_base_url() override;
    Result<bool> consent_route_known(std::string_view url) override;
    Task<Result<std::uint16_t>> post_delivery_report(std::string url, std::string token,
                                                     nlohmann::json body) override;
    void delivery_report_failed(std::string_view delivery_id, nlohmann::json data) override;

private:
    App& m_app;
};

}  // namespace tulv::app
