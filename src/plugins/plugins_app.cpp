#include "plugins/plugins_app.h"

#include <nlohmann/json.hpp>

#include "agent/computer.h"
#include "app/app.h"
#include "log/logger.h"
#include "os/child_process.h"
#include "plugins/handover.h"
#include "plugins/probe.h"

namespace tulv::plugins {
namespace {

Task<std::vector<agent::McpServer>> ready_servers(app::App* app, agent::Clock::duration limit,
                                                  agent::Environment env) {
    std::function<std::vector<PluginRow>()> rows = [app] { return plugin_rows(*app); };
    co_await wait_for_probes(*app->plugins(), rows, limit);
    co_return handed_servers(rows(), env);
}

std::shared_ptr<ProbeHost> probe_host(app::App& app) {
    auto host = std::make_shared<ProbeHost>();
    host->env = agent::Environment::current();
    host->spawner = os::posix_spawner(app.runtime().executor());
    host->budget = timer_budget();
    // The reason is not logged, nor anything of the plug-in's env.
    host->log = [&app](const nlohmann::json& data) {
        log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::info, "plugin_probed", std::nullopt,
                       data);
    };
    host->wake_beat = [&app] { app.computer().wake_beat(); };
    return host;
}

}  // namespace

std::vector<Plugin> player_plugins(app::App& app) {
    auto settings = app.core().settings.lock();
    if (!settings) return {};
    return (**settings).plugins;
}

std::vector<PluginRow> plugin_rows(app::App& app) {
    return app.plugins()->rows([&app] { return player_plugins(app); });
}

void start_probe(app::App& app, Plugin plugin) {
    start_plugin_probe(probe_host(app), app.plugins(), std::move(plugin),
                       [&app](Task<void> task) { app.spawn(std::move(task), "plugin-probe"); });
}

void refresh_plugin_status(app::App& app, Plugin plugin) {
    if (!plugin.enabled) return forget_plugin(app, plugin.name);
    start_probe(app, std::move(plugin));
    wake_beat(app);
}

void forget_plugin(app::App& app, std::string_view name) {
    app.plugins()->drop_status(name);
    app.plugins()->changes().notify_all();
    wake_beat(app);
}

void wake_beat(app::App& app) { app.computer().wake_beat(); }

void start_enabled_probes(app::App& app) {
    for (auto& plugin : player_plugins(app))
        if (plugin.enabled) start_probe(app, std::move(plugin));
}

void offer_to_computer(app::App& app) {
    auto& computer = app.computer();
    computer.plugin_servers = [app = &app](agent::Clock::duration limit, agent::Environment env) {
        return ready_servers(app, limit, std::move(env));
    };
    computer.plugin_entries = [&app] { return beat_entries(plugin_rows(app)); };
}

}  // namespace tulv::plugins
