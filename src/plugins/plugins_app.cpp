#include "plugins/plugins_app.h"

#include <nlohmann/json.hpp>

#include "agent/computer.h"
#include "plugins/context.h"
#include "core/core.h"
#include "agent/computer.h"
#include "log/logger.h"
#include "os/child_process.h"
#include "plugins/handover.h"
#include "plugins/probe.h"

namespace tulv::plugins {
namespace {

Task<std::vector<agent::McpServer>> ready_servers(Context* ctx, agent::Clock::duration limit,
                                                  agent::Environment env) {
    std::function<std::vector<PluginRow>()> rows = [ctx] { return plugin_rows(*ctx); };
    co_await wait_for_probes(*ctx->plugins, rows, limit);
    co_return handed_servers(rows(), env);
}

std::shared_ptr<ProbeHost> probe_host(Context& ctx) {
    auto host = std::make_shared<ProbeHost>();
    host->env = agent::Environment::current();
    host->spawner = os::posix_spawner(ctx.runtime.executor());
    host->budget = timer_budget();
    // The reason is not logged, nor anything of the plug-in's env.
    host->log = [&ctx](const nlohmann::json& data) {
        log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::info, "plugin_probed", std::nullopt,
                       data);
    };
    host->wake_beat = [&ctx] { ctx.computer.wake_beat(); };
    return host;
}

}  // namespace

std::vector<Plugin> player_plugins(Context& ctx) {
    auto settings = ctx.core.settings.lock();
    if (!settings) return {};
    return (**settings).plugins;
}

std::vector<PluginRow> plugin_rows(Context& ctx) {
    return ctx.plugins->rows([&ctx] { return player_plugins(ctx); });
}

void start_probe(Context& ctx, Plugin plugin) {
    start_plugin_probe(probe_host(ctx), ctx.plugins, std::move(plugin),
                       [&ctx](Task<void> task) { ctx.spawn(std::move(task), "plugin-probe"); });
}

void refresh_plugin_status(Context& ctx, Plugin plugin) {
    if (!plugin.enabled) return forget_plugin(ctx, plugin.name);
    start_probe(ctx, std::move(plugin));
    wake_beat(ctx);
}

void forget_plugin(Context& ctx, std::string_view name) {
    ctx.plugins->drop_status(name);
    ctx.plugins->changes().notify_all();
    wake_beat(ctx);
}

void wake_beat(Context& ctx) { ctx.computer.wake_beat(); }

void start_enabled_probes(Context& ctx) {
    for (auto& plugin : player_plugins(ctx))
        if (plugin.enabled) start_probe(ctx, std::move(plugin));
}

void offer_to_computer(Context& ctx) {
    auto& computer = ctx.computer;
    computer.plugin_servers = [ctx = &ctx](agent::Clock::duration limit, agent::Environment env) {
        return ready_servers(ctx, limit, std::move(env));
    };
    computer.plugin_entries = [&ctx] { return beat_entries(plugin_rows(ctx)); };
}

}  // namespace tulv::plugins
