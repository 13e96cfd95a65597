// What the computer work and the plug-ins call in the parts above them
// (agent/context.h, plugins/context.h): the platform's screenshot for the
// gateway's calls, what the plug-ins offer the computer, and quiet mode, on
// the records the application made.
//
// Made with the records, before those that hold it; each call reaches its
// owner's record, made later, at the call. Any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "agent/computer_roles.h"
#include "agent/context.h"
#include "agent/programs.h"
#include "base/async.h"
#include "base/result.h"
#include "plugins/context.h"

namespace tulv::app {

class App;

class ComputerOwners final : public agent::CallSnapshots, public agent::PluginOffers, public plugins::QuietMode {
public:
    explicit ComputerOwners(App& app) : m_app(app) {}

    Result<std::pair<std::string, std::uint64_t>> take_call_snapshot() override;

    Task<std::vector<agent::McpServer>> mcp_servers(agent::Clock::duration limit, agent::Environment env) override;
    std::vector<nlohmann::json> plugin_entries() override;

    Result<> apply_quiet() override;

private:
    App& m_app;
};

}  // namespace tulv::app
