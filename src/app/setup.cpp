#include "app/setup.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "base/identity.h"
#include "app/background.h"
#include "app/companion_calls.h"
#include "app/contexts.h"
#include "account/context.h"
#include "account/login_window.h"
#include "app/deep_link.h"
#include "core/state.h"
#include "base/threads.h"
#include "capture/media_protocol.h"
#include "drops/file_drags.h"
#include "os/autostart.h"
#include "voice/context.h"
#include "voice/web_permissions.h"
#include "pet/placement.h"
#include "pet/window_events.h"
#include "settings/player_settings.h"
#include "settings/player_settings_commands.h"
#include "shell/shell.h"
#include "shell/shortcuts.h"
#include "shell/tray.h"
#include "tray/context.h"
#include "tray/tray_actions.h"
#include "tray/tray_sync.h"
#include "components/context.h"
#include "components/relaunch.h"
#include "components/update_window.h"

namespace tulv::app {
namespace {

using nlohmann::json;

void warn(App& app, std::string_view event, json data) {
    log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::warn, event, std::nullopt,
                       std::move(data));
}

// Grabs the keys of the actions that are handled; the others are left to
// the rest of the desktop.
std::vector<std::string> register_shortcuts(App& app, const settings::player_settings::PlayerSettings& settings,
                                            const settings::ShortcutActions& actions) {
    std::vector<std::string> warnings;
    for (const auto& row : shortcut_table(settings)) {
        if (!actions.handles(row.action)) continue;
        auto parsed = shell::parse_shortcut(row.text);
        Result<> outcome = parsed ? app.shortcuts().register_shortcut(*parsed) : Result<>(fail(parsed.error()));
        if (outcome) continue;
        std::fputs(fmt::format("Global shortcut {} unavailable: {}\n", row.text, outcome.error()).c_str(), stderr);
        warnings.push_back(shortcut_warning(row));
    }
    if (!warnings.empty()) warn(app, "shortcut_registration", json{{"warnings", warnings}});
    return warnings;
}

// A press reaches the action of the row whose shortcut it is, read from the
// settings in force (the player may have changed them since start-up).
void dispatch_shortcut(App& app, settings::ShortcutActions& actions, const shell::Shortcut& pressed) {
    // Written down so that a shortcut the player says did nothing can be told
    // apart from one that never reached the program.
    log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::info, "shortcut_pressed", std::nullopt,
                   json{{"shortcut", shell::shortcut_text(pressed)}});
    // While an update installs every key only brings its window forward;
    // before sign-in every key only brings up the login window.
    if (app.contexts().update_window->brought_forward()) return;
    if (!app.core().session.is_signed_in()) {
        (void)account::login_window::open_login_window(*app.contexts().account);
        return;
    }
    settings::player_settings::PlayerSettings settings;
    {
        auto locked = app.core().settings.lock();
        if (!locked) return;
        settings = **locked;
    }
    for (const auto& row : shortcut_table(settings)) {
        const auto parsed = shell::parse_shortcut(row.text);
        if (!parsed || *parsed != pressed || !actions.handles(row.action)) continue;
        actions.run(row.action);
        return;
    }
}

}  // namespace

std::vector<ShortcutRow> shortcut_table(const settings::player_settings::PlayerSettings& settings) {
    using settings::ShortcutAction;
    return {
        {"ctrl+shift+space", "Ctrl + Shift + Space", "切换完全穿透", ShortcutAction::click_through},
        {"ctrl+shift+h", "Ctrl + Shift + H", "显示 / 隐藏角色", ShortcutAction::toggle_character},
        {"ctrl+shift+enter", "Ctrl + Shift + Enter", "打开 / 收起聊天", ShortcutAction::toggle_chat},
        {settings.summon_shortcut, settings.summon_shortcut, "呼唤角色主动聊天", ShortcutAction::summon},
        {settings.capture_shortcut, settings.capture_shortcut, "截图", ShortcutAction::capture},
    };
}

std::string shortcut_warning(const ShortcutRow& row) {
    return fmt::format("{}（{}）不可用，可能已被其他程序占用。可使用托盘菜单操作；释放快捷键后重启可恢复。", row.label,
                       row.description);
}

void log_start_mark(App& app) {
    const bool resumed = app.resumed()->relaunch.has_value();
    log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::info, "startup", std::nullopt,
                   json{{"version", std::string(identity::kAppVersion)}, {"resumed", resumed}});
}

void apply_start_up_files(App& app) {
    if (auto applied = settings::player_settings_commands::flush_launch_at_startup(app.launch_at_login()); !applied)
        warn(app, "startup_setting_failed", json{{"error", applied.error()}});
    if (UrlScheme* scheme = app.platform().url_scheme) {
        if (auto registered = scheme->register_url_scheme(); !registered)
            log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::error, "url_scheme_failed",
                           std::nullopt, json{{"error", registered.error()}});
    }
    // What the desktop's files outside the data folder are now is settled
    // (whatever was or was not written): the moment to look at them.
    log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::info, "start_up_files_applied",
                   std::nullopt, json::object());
}

std::vector<std::string> install_shortcuts(App& app, const settings::player_settings::PlayerSettings& settings,
                                           settings::ShortcutActions& actions) {
    std::vector<std::string> warnings = register_shortcuts(app, settings, actions);
    const auto rows = shortcut_table(settings);
    const bool any = std::ranges::any_of(rows, [&](const ShortcutRow& row) { return actions.handles(row.action); });
    if (any)
        app.shortcuts().set_handler([&app, &actions](const shell::Shortcut& pressed, shell::KeyState state) {
            if (state == shell::KeyState::pressed) dispatch_shortcut(app, actions, pressed);
        });
    return warnings;
}

Result<> setup_app(App& app) { return setup_app(app, app.companion_calls()); }

Result<> setup_app(App& app, settings::ShortcutActions& actions) {
    threads::assert_main_thread("the setup step");
    core::AppCore& core = app.core();
    settings::player_settings::PlayerSettings settings;
    {
        auto locked = core.settings.lock();
        if (!locked) return fail(std::string(settings::player_settings::kReadError));
        settings = **locked;
    }

    // The value goes first, so that a save of the settings page that comes
    // before the pool runs the writes still wins.
    settings::player_settings_commands::queue_launch_at_startup(settings.launch_at_startup);
    boost::asio::post(app.runtime().blocking_executor(), [&app] { apply_start_up_files(app); });

    std::vector<std::string> warnings = install_shortcuts(app, settings, actions);
    auto published = core::change_state(app.core(), [&](core::AppSnapshot& s) { s.shortcutWarnings = std::move(warnings); });
    if (!published) return fail(published.error());

    app.tray_state().icon_up.store(true);
    shell::TrayIconOptions tray;
    tray.id = std::string(tray::kTrayId);
    tray.tooltip = std::string(identity::kProductName);
    shell::TrayMenuEntry quit;
    quit.id = "quit";
    quit.text = "Tulv ✕";
    tray.menu = {std::move(quit)};
    tray.on_menu = [&ctx = *app.contexts().tray](const std::string& id) { tray::on_tray_menu(ctx, id); };
    if (auto icon = app.tray().create_icon(std::move(tray)); !icon) return fail(icon.error());

    app.shell().set_deep_link_handler([&app](std::vector<std::string> urls) { on_deep_link(app, urls); });
    capture::register_media_routes(*app.contexts().capture);
    pet::install_window_events(*app.contexts().pet);
    voice::install_permission_answer(*app.contexts().voice);
    drops::install_file_drags(*app.contexts().drops);
    // The background work starts once the pet window stands in its place:
    // the threads that read the dock flag and the window's place are part
    // of it, and so is the session restore that shows her.
    pet::start_pet_restore(*app.contexts().pet, [&app] { start_background_services(app); });
    return {};
}

}  // namespace tulv::app
