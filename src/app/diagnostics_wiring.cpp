#include "app/diagnostics_wiring.h"

#include <nlohmann/json.hpp>

#include "account/saved_sign_in.h"
#include "account/sign_in_wiring.h"
#include "app/app.h"
#include "base/identity.h"
#include "diagnostics/context.h"
#include "net/gateway.h"
#include "net/routes.h"
#include "net/service_call.h"

namespace tulv::app {
namespace {

using nlohmann::json;

Task<Result<>> post_analytics(net::ServiceHandle service, json body) {
    std::string path(diagnostics::analytics::kEventsPath);
    std::optional<json> sent(std::move(body));
    auto outcome = co_await net::service_call::service_call(std::move(service), net::Method::post, std::move(path),
                                                            std::move(sent), std::nullopt);
    if (!outcome) co_return fail(std::move(outcome.error().text));
    co_return Result<>{};
}

Task<Result<std::uint16_t>> post_report(net::ServiceHandle service, std::shared_ptr<net::Client> client,
                                        std::string url, std::string token, json body) {
    if (!client) co_return fail(std::string("no client"));
    auto request = net::gateway::service_post(std::move(client), std::move(url));
    net::gateway::set_bearer(request, std::move(token));
    net::gateway::request_json(request, body);
    auto reply = co_await net::gateway::gateway_send(std::move(service), std::move(request));
    if (!reply) co_return fail(std::string("no reply"));
    co_return reply->status();
}

}  // namespace

diagnostics::analytics::Outbox analytics_outbox(App& app) {
    return {
        .post = [&app](json body) { return post_analytics(app.service(), std::move(body)); },
        .user_properties =
            [&app] {
                return diagnostics::analytics::user_properties(
                    identity::kAppVersion, diagnostics::analytics::this_os_version(),
                    settings::locale_store::player_locale_tag(app.core().catalogue.state));
            },
        .warn =
            [&app](std::string_view event, json data) {
                log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::warn, event, std::nullopt,
                               std::move(data));
            },
    };
}

diagnostics::delivery::Sender delivery_sender(App& app) {
    const auto& root = app.core().data_dir;
    auto routes = app.core().routes;
    diagnostics::delivery::Sources sources{
        .data_dir = root,
        .base_url = [routes] { return net::gateway::service_url(*routes); },
        .signed_in = [&app]() -> Result<std::optional<diagnostics::delivery::SignedIn>> {
            auto* saved = app.sign_in().saved;
            const auto current = saved ? saved->current() : std::nullopt;
            if (!current) return std::optional<diagnostics::delivery::SignedIn>();
            return std::optional(diagnostics::delivery::SignedIn{current->account_id, current->token});
        },
        .is_route_url = [routes](std::string_view url) { return net::routes::is_route_url(*routes, url); },
    };
    return {
        .sources = std::move(sources),
        .post =
            [&app](std::string url, std::string token, json body) {
                return post_report(app.service(), app.delivery_http(), std::move(url), std::move(token),
                                   std::move(body));
            },
        .report_failed =
            [&app](std::string_view delivery_id, json data) {
                log::log_event(app.core().logger, log::LogModule::conversation, log::LogLevel::warn,
                               "delivery_report_failed", std::string(delivery_id), std::move(data));
            },
    };
}

}  // namespace tulv::app
