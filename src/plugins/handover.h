// The plug-ins a run of the built-in agent takes along: a short wait while
// some are still probed (right after the start or a change of the list, say),
// which sleeps on the registry's notifier and never polls, then every ready
// one as an MCP server with its program's full path. A plug-in whose program
// is no longer found is left out; so is one still probed when the wait ends.
// Coroutine on the shared runtime; `handed_servers` is pure but for the
// program lookup.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "agent/acp_exchange.h"
#include "agent/programs.h"
#include "base/async.h"
#include "plugins/registry.h"

namespace tulv::plugins {

// Until no row is checking any more, or `limit` has passed.
Task<void> wait_for_probes(Plugins& registry, std::function<std::vector<PluginRow>()> rows,
                           std::chrono::steady_clock::duration limit);

// The ready rows, admitted or not, in list order.
std::vector<agent::McpServer> handed_servers(const std::vector<PluginRow>& rows, const agent::Environment& env);

}  // namespace tulv::plugins
