#include "net/service_context.h"

#include <nlohmann/json.hpp>

namespace tulv::net {

void ServiceContext::log(log::LogLevel level, std::string_view event, nlohmann::json data) const {
    if (!logger) return;
    log::log_event(*logger, log::LogModule::app, level, event, std::nullopt, std::move(data));
}

void ServiceContext::announce_route(const std::string& id, const std::string& url) const {
    if (!host) return;
    try {
        host->emit_all("gateway-route", nlohmann::json{{"id", id}, {"url", url}});
    } catch (...) {
        // A window that cannot take the event changes nothing here.
    }
}

std::chrono::steady_clock::time_point ServiceContext::monotonic_now() const {
    return host ? host->now() : std::chrono::steady_clock::now();
}

std::string ServiceContext::new_request_id() const { return ids ? ids->request_id() : tulv::new_request_id(); }

}  // namespace tulv::net
