#include "net/refresh.h"

#include <nlohmann/json.hpp>

#include "net/gateway.h"
#include "net/probe.h"
#include "net/routes.h"
#include "base/runtime.h"
#include "base/json.h"
#include "log/logger.h"

namespace tulv::net::refresh {

void spawn_route_refresh(ServiceHandle service) {
    if (!service) return;
    auto executor = service->executor;
    spawn(executor, refresh_route_table(std::move(service)), "route_refresh");
}

Task<Result<>> fetch_and_adopt(ServiceHandle service) {
    if (!service->routes) co_return fail(std::string(gateway::kNoService));
    auto route = routes::selected_route(*service->routes);
    if (!route) co_return fail(route.error());
    auto request = gateway::service_get(service->service_http, route->url + "/api/routes");
    request.timeout = std::chrono::seconds(10);
    auto reply = co_await gateway::gateway_send(service, std::move(request));
    if (!reply) co_return fail(reply.error().text);
    if (reply->status() < 200 || reply->status() > 299) co_return fail("HTTP " + std::to_string(reply->status()));
    auto body = co_await gateway::read_limited_body(*reply, gateway::kErrorBodyLimit);
    if (!body) co_return fail(body.error());

    auto value = json_io::parse_strict(*body);
    auto fetched = value ? routes::read_route_list(*value) : fail(value.error());
    if (!fetched) {
        log::log_unreadable_json("route_list", fetched.error());
        co_return fail(std::string(kBadRouteList));
    }
    auto checked = routes::check_routes(std::move(*fetched));
    if (!checked) co_return fail(checked.error());
    auto list = std::move(*checked);

    auto loaded = service->routes->load();
    if (!loaded) co_return fail(loaded.error());
    std::optional<std::pair<std::filesystem::path, routes::Saved>> save;
    {
        auto locked = (*loaded)->lock_ignoring_poison();
        const auto found = std::find_if(list.begin(), list.end(),
                                        [&](const routes::Route& r) { return r.url == locked->default_url(); });
        if (found == list.end()) co_return fail(std::string(kNoDefaultRoute));
        std::rotate(list.begin(), found, found + 1);
        if (list != locked->routes) {
            const bool kept = std::any_of(list.begin(), list.end(),
                                          [&](const routes::Route& r) { return r.id == locked->selected; });
            if (!kept) locked->selected = list.front().id;
            locked->routes = std::move(list);
            save = routes::save_route_choice(*locked);
        }
    }
    if (save) {
        if (auto written = routes::write_saved_routes(save->first, save->second); !written)
            service->log(log::LogLevel::warn, "gateway_routes_save_failed", {{"error", written.error()}});
    }
    co_return Result<>{};
}

Task<void> refresh_route_table(ServiceHandle service) {
    auto adopted = co_await fetch_and_adopt(service);
    if (!adopted) service->log(log::LogLevel::warn, "gateway_routes_unavailable", {{"error", adopted.error()}});
    co_await probe::probe_and_select(service, false);
}

}  // namespace tulv::net::refresh
