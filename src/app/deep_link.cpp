#include "app/deep_link.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "account/connected_accounts.h"
#include "app/contexts.h"
#include "shell/config.h"
#include "shell/shell.h"

namespace tulv::app {
namespace {

// The onboarding window, else the game window, comes forward; each step's
// failure is passed over, the link is completed all the same.
void raise_link_window(shell::Shell& shell) {
    const auto labels = shell.window_labels();
    for (const std::string_view label : {"onboarding", "game"}) {
        if (std::ranges::find(labels, label) == labels.end()) continue;
        (void)shell.unminimize(label);
        (void)shell.show(label);
        (void)shell.focus(label);
        return;
    }
}

}  // namespace

void on_deep_link(App& app, const std::vector<std::string>& urls) {
    if (!all_absolute_urls(urls)) return;
    const std::string scheme = shell::config::deep_link_scheme();
    for (const auto& url : urls) {
        auto session_uri = connect_session_uri(url, scheme);
        if (!session_uri) continue;
        if (!app.linking().pending_toolkit()) {
            log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::info, "deep_link_ignored",
                           std::nullopt, nlohmann::json{{"reason", "no_pending_link"}});
            continue;
        }
        raise_link_window(app.shell());
        account::connected_accounts::spawn_connect_completion(*app.contexts().account, std::move(*session_uri));
    }
}

}  // namespace tulv::app
