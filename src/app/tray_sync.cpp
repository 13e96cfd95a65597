#include "app/tray_sync.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/identity.h"
#include "app/setup.h"
#include "shell/shell.h"
#include "shell/tray.h"

namespace tulv::app {
namespace {

constexpr std::string_view kTrayMissing = "托盘不存在。";

void log_icon_failure(App& app, std::string error) {
    log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::error, "tray_avatar_failed", std::nullopt,
                   nlohmann::json{{"error", std::move(error)}});
}

}  // namespace

void post_tray_sync(App& app) {
    app.shell().post_to_main([&app] { sync_tray(app); });
}

void sync_tray(App& app) {
    TrayState* state = app.tray_state();
    if (!state) return;
    shell::TrayIcon* icon = app.tray().find_icon(kTrayId);
    if (!icon) {
        log_icon_failure(app, std::string(kTrayMissing));
        return;
    }
    // No character can be named yet, so the tooltip is the product's name.
    const std::string tooltip(kProductName);
    if (state->tooltip == tooltip) return;
    if (auto set = icon->set_tooltip(tooltip); !set) {
        log_icon_failure(app, set.error());
        return;
    }
    state->tooltip = tooltip;
}

}  // namespace tulv::app
