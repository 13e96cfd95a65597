#include "plugins/handover.h"

#include <algorithm>
#include <boost/asio/this_coro.hpp>

#include "agent/task_folder.h"

namespace tulv::plugins {
namespace {

bool any_checking(const std::vector<PluginRow>& rows) {
    return std::ranges::any_of(rows, [](const PluginRow& row) {
        return row.status && std::holds_alternative<Checking>(*row.status);
    });
}

}  // namespace

Task<void> wait_for_probes(Plugins& registry, std::function<std::vector<PluginRow>()> rows,
                           std::chrono::steady_clock::duration limit) {
    const auto executor = co_await asio::this_coro::executor;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // Listening before the rows are read: a probe that ends in between
        // still wakes this wait.
        const auto ticket = registry.changes().listen(executor);
        if (!any_checking(rows())) co_return;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) co_return;
        if (co_await ticket->wait(left) == WaitEnd::timed_out) co_return;
    }
}

std::vector<agent::McpServer> handed_servers(const std::vector<PluginRow>& rows, const agent::Environment& env) {
    std::vector<agent::McpServer> servers;
    for (const auto& row : rows) {
        if (!row.status || !std::holds_alternative<Ready>(*row.status)) continue;
        const auto program = agent::resolve_program(env, row.plugin.command);
        if (!program) continue;
        servers.push_back({row.plugin.name, agent::path_text(*program), row.plugin.args, row.plugin.env});
    }
    return servers;
}

}  // namespace tulv::plugins
