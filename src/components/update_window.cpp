#include "components/update_window.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "components/components.h"
#include "components/context.h"
#include "core/core.h"
#include "log/logger.h"
#include "shell/dark_window.h"

namespace tulv::components {

shell::WindowOptions update_window_options() {
    auto options = shell::build_dark_window(std::string(kUpdateLabel), "index.html?view=update");
    options.title = "Tulv";
    options.size = {580, 440};
    options.centred = true;
    options.decorations = false;
    options.transparent = true;
    options.background = shell::Rgba{0, 0, 0, 0};
    options.resizable = false;
    options.autoplay = true;
    return options;
}

Result<> open_update_window(shell::Windows& windows) {
    const auto labels = windows.window_labels();
    if (std::find(labels.begin(), labels.end(), kUpdateLabel) == labels.end())
        return windows.create_window(update_window_options());
    TRY(windows.show(kUpdateLabel));
    TRY(windows.unminimize(kUpdateLabel));
    return windows.focus(kUpdateLabel);
}

void focus_update_window(Context& ctx) {
    auto opened = open_update_window(ctx.shell.windows);
    if (!opened) {
        log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::warn, "update_failed", std::nullopt,
                       nlohmann::json{{"error", "无法聚焦强制更新窗口：" + opened.error()}});
        return;
    }
    // Written down so that a window the player asked for and did not get
    // can be told apart from a request that never arrived.
    log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::info, "update_window_focused", std::nullopt,
                   nlohmann::json::object());
}

bool OpenersUpdateWindow::installing() const { return m_ctx.components.update().installing.load(); }

void OpenersUpdateWindow::focus() const { focus_update_window(m_ctx); }

}  // namespace tulv::components
