#include "app/deep_link.h"

#include <nlohmann/json.hpp>

#include "shell/config.h"

namespace tulv::app {

void on_deep_link(App& app, const std::vector<std::string>& urls) {
    if (!all_absolute_urls(urls)) return;
    const std::string scheme = shell::config::deep_link_scheme();
    for (const auto& url : urls) {
        if (!connect_session_uri(url, scheme)) continue;
        // No account link can be pending yet: say so in the log, act on nothing.
        log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::info, "deep_link_ignored",
                           std::nullopt, nlohmann::json{{"reason", "no_pending_link"}});
    }
}

}  // namespace tulv::app
