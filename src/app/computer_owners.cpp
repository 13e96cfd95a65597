#include "app/computer_owners.h"

#include <nlohmann/json.hpp>
#include <string>

#include "app/app.h"
#include "app/contexts.h"
#include "desktop/screen_snapshot.h"
#include "plugins/plugins_app.h"
#include "tray/quiet.h"

namespace tulv::app {

Result<std::pair<std::string, std::uint64_t>> ComputerOwners::take_call_snapshot() {
    auto* const snapshots = m_app.platform().call_snapshots;
    if (!snapshots) return fail(std::string(desktop::screen_snapshot::kCallNoDisplay));
    return snapshots->take_call_snapshot();
}

Task<std::vector<agent::McpServer>> ComputerOwners::mcp_servers(agent::Clock::duration limit,
                                                                agent::Environment env) {
    return plugins::ready_servers(m_app.contexts().plugins.get(), limit, std::move(env));
}

std::vector<nlohmann::json> ComputerOwners::plugin_entries() {
    return plugins::offered_entries(*m_app.contexts().plugins);
}

Result<> ComputerOwners::apply_quiet() { return tray::quiet::apply_quiet(*m_app.contexts().tray); }

}  // namespace tulv::app
