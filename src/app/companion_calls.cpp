#include "app/companion_calls.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/contexts.h"
#include "account/saved_sign_in.h"
#include "account/sign_in_wiring.h"
#include "app/shortcut_presses.h"
#include "base/identity.h"
#include "characters/actions.h"
#include "characters/ambient.h"
#include "characters/entrance.h"
#include "characters/show.h"
#include "conversation/chat_window.h"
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
#include "log/logger.h"
#include "net/gateway.h"
#include "net/routes.h"
#include "net/service_call.h"
#include "pet/visibility.h"
#include "settings/locale_store.h"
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

void CompanionCalls::activity_changed() { desktop::notify_activity_changed(*m_app.contexts().desktop); }

bool CompanionCalls::handles(settings::ShortcutAction) const { return true; }

void CompanionCalls::run(settings::ShortcutAction action) {
    using settings::ShortcutAction;
    namespace press = shortcut_presses;
    switch (action) {
    case ShortcutAction::click_through: return press::press_click_through(m_app);
    case ShortcutAction::toggle_character: return press::press_toggle_character(m_app);
    case ShortcutAction::toggle_chat: return conversation::chat_window::toggle_chat(*m_app.contexts().conversation);
    case ShortcutAction::summon: return press::press_summon(m_app);
    case ShortcutAction::capture: return press::press_capture(m_app);
    }
}

net::ServiceHandle CompanionCalls::service() { return m_app.service(); }

Task<std::string> CompanionCalls::install_id() {
    return diagnostics::analytics::install_id_or_empty(m_app.runtime().blocking_executor(), m_app.core().data_dir);
}

namespace {

Task<Result<>> send_analytics(net::ServiceHandle service, nlohmann::json body) {
    std::string path(diagnostics::analytics::kEventsPath);
    std::optional<nlohmann::json> sent(std::move(body));
    auto outcome = co_await net::service_call::service_call(std::move(service), net::Method::post, std::move(path),
                                                            std::move(sent), std::nullopt);
    if (!outcome) co_return fail(std::move(outcome.error().text));
    co_return Result<>{};
}

Task<Result<std::uint16_t>> post_report(net::ServiceHandle service, std::shared_ptr<net::Client> client,
                                        std::string url, std::string token, nlohmann::json body) {
    if (!client) co_return fail(std::string("no client"));
    auto request = net::gateway::service_post(std::move(client), std::move(url));
    net::gateway::set_bearer(request, std::move(token));
    net::gateway::request_json(request, body);
    auto reply = co_await net::gateway::gateway_send(std::move(service), std::move(request));
    if (!reply) co_return fail(std::string("no reply"));
    co_return reply->status();
}

}  // namespace

Task<Result<>> CompanionCalls::post_analytics(nlohmann::json body) {
    return send_analytics(m_app.service(), std::move(body));
}

nlohmann::json CompanionCalls::analytics_user_properties() {
    const auto locale = settings::locale_store::player_locale_tag(m_app.core().catalogue.state);
    return diagnostics::analytics::user_properties(identity::kAppVersion, diagnostics::analytics::this_os_version(),
                                                   locale);
}

void CompanionCalls::analytics_warning(std::string_view event, nlohmann::json data) {
    log::log_event(m_app.core().logger, log::LogModule::app, log::LogLevel::warn, event, std::nullopt,
                   std::move(data));
}

Result<std::optional<diagnostics::delivery::SignedIn>> CompanionCalls::consent_sign_in() {
    auto* saved = m_app.sign_in().saved;
    const auto current = saved ? saved->current() : std::nullopt;
    if (!current) return std::optional<diagnostics::delivery::SignedIn>();
    return std::optional(diagnostics::delivery::SignedIn{current->account_id, current->token});
}

Result<std::optional<std::string>> CompanionCalls::consent_base_url() {
    return net::gateway::service_url(*m_app.core().routes);
}

Result<bool> CompanionCalls::consent_route_known(std::string_view url) {
    return net::routes::is_route_url(*m_app.core().routes, url);
}

Task<Result<std::uint16_t>> CompanionCalls::post_delivery_report(std::string url, std::string token,
                                                                 nlohmann::json body) {
    return post_report(m_app.service(), m_app.delivery_http(), std::move(url), std::move(token), std::move(body));
}

void CompanionCalls::delivery_report_failed(std::string_view delivery_id, nlohmann::json data) {
    log::log_event(m_app.core().logger, log::LogModule::conversation, log::LogLevel::warn, "delivery_report_failed",
                   std::string(delivery_id), std::move(data));
}

void CompanionCalls::react(std::string_view trigger) {
    characters::actions::play_reaction(*m_app.contexts().characters, trigger, nlohmann::json());
}

}  // namespace tulv::app
