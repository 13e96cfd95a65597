// The plug-ins wired to the application: the entry list of the player
// settings, probes started on the shared runtime with the program's own
// environment and child spawner, their outcome logged and told to the beat.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <vector>

#include "agent/computer_roles.h"
#include "agent/programs.h"
#include "base/async.h"
#include "plugins/registry.h"

namespace tulv::plugins {
struct Context;
}

namespace tulv::plugins {

// A copy of the stored entries, in order; empty when the settings cannot be
// read.
std::vector<Plugin> player_plugins(Context& ctx);

std::vector<PluginRow> plugin_rows(Context& ctx);

void start_probe(Context& ctx, Plugin plugin);

// After a settings change: an enabled plug-in is probed afresh, a disabled
// one loses its outcome (waiters woken); the beat is woken either way.
void refresh_plugin_status(Context& ctx, Plugin plugin);

// A removed or switched-off plug-in: its outcome forgotten, the waiters and
// the beat woken.
void forget_plugin(Context& ctx, std::string_view name);

// The beat's next report now: the offered plug-ins changed.
void wake_beat(Context& ctx);

// Start-up: every enabled plug-in, in list order.
void start_enabled_probes(Context& ctx);

// What the plug-ins offer the computer work: the ready servers of a run,
// after waiting up to the limit for those still probed, their programs looked
// for on this PATH; and the beat's entries.
Task<std::vector<agent::McpServer>> ready_servers(Context* ctx, agent::Clock::duration limit,
                                                  agent::Environment env);
std::vector<nlohmann::json> offered_entries(Context& ctx);

}  // namespace tulv::plugins
