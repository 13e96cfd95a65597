#include "app/deep_link.h"
#include "base/ascii.h"

#include <boost/url.hpp>
#include <nlohmann/json.hpp>

#include "app/config.h"

namespace tulv::app {

std::optional<std::string> connect_session_uri(std::string_view url, std::string_view own_scheme) {
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed) parsed = boost::urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    if (ascii::to_lower(parsed->scheme()) != own_scheme || !parsed->has_authority() || parsed->encoded_host() != "connect") return std::nullopt;
    for (const auto param : parsed->params()) {
        if (param.key == "session_uri") return param.has_value ? std::string(param.value) : std::string();
    }
    return std::nullopt;
}

bool all_absolute_urls(const std::vector<std::string>& urls) {
    for (const auto& url : urls)
        if (!boost::urls::parse_uri(url)) return false;
    return true;
}

void on_deep_link(App& app, const std::vector<std::string>& urls) {
    if (!all_absolute_urls(urls)) return;
    const std::string scheme = app::config::deep_link_scheme();
    for (const auto& url : urls) {
        if (!connect_session_uri(url, scheme)) continue;
        // No account link can be pending yet: say so in the log, act on nothing.
        log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::info, "deep_link_ignored",
                           std::nullopt, nlohmann::json{{"reason", "no_pending_link"}});
    }
}

}  // namespace tulv::app
