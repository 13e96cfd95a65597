#include "plugins/plugins_app.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "agent/computer.h"
#include "plugins/context.h"
#include "core/core.h"
#include "log/logger.h"
#include "os/child_process.h"
#include "plugins/handover.h"
#include "plugins/probe.h"

namespace tulv::plugins {
namespace {

// A probe's outcome in the program's log and its beat.
class ContextOutcomes final : public ProbeOutcomes {
public:
    explicit ContextOutcomes(Context& ctx) : m_ctx(ctx) {}
    // The reason is not logged, nor anything of the plug-in's env.
    void probed(const nlohmann::json& data) override {
        log::log_event(m_ctx.core.logger, log::LogModule::app, log::LogLevel::info, "plugin_probed", std::nullopt,
                       data);
    }
    void wake_beat() override { m_ctx.computer.wake_beat(); }

private:
    Context& m_ctx;
};

std::shared_ptr<ProbeHost> probe_host(Context& ctx) {
    auto host = std::make_shared<ProbeHost>(std::make_shared<TimerBudget>(), std::make_shared<ContextOutcomes>(ctx));
    host->env = agent::Environment::current();
    host->spawner = os::posix_spawner(ctx.runtime.executor());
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

Task<std::vector<agent::McpServer>> ready_servers(Context* ctx, agent::Clock::duration limit,
                                                  agent::Environment env) {
    std::function<std::vector<PluginRow>()> rows = [ctx] { return plugin_rows(*ctx); };
    co_await wait_for_probes(*ctx->plugins, rows, limit);
    co_return handed_servers(rows(), env);
}

std::vector<nlohmann::json> offered_entries(Context& ctx) { return beat_entries(plugin_rows(ctx)); }

}  // namespace tulv::plugins
