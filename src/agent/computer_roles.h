// What the computer work asks of the rest of the program, by role: the
// account service and its gateway, the player's choices and this computer's
// screen and folders, the installed agent runtime, the plug-ins above this
// folder, the log, and the waits a test moves.
//
// The program implements them on its own records (computer_app.cpp, and
// app/computer_owners.h for what sits above this folder); tests give fakes
// (tests/support/agent_host.h). Any thread may call them; the ones marked
// blocking run on the blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/acp_exchange.h"
#include "agent/programs.h"
#include "base/async.h"
#include "base/result.h"
#include "base/wake.h"
#include "log/logger.h"
#include "net/http_client.h"
#include "net/service_call.h"

namespace tulv::agent {

using Clock = std::chrono::steady_clock;

// What a calls-stream connection is opened with.
struct CallsConnection {
    std::string base_url;
    std::string token;
    std::string device;
};

// The account service and its gateway.
class ComputerService {
public:
    virtual ~ComputerService() = default;
    // Blocking (file I/O).
    virtual Result<std::string> device_id() = 0;
    // A JSON request to the account service.
    virtual Task<net::service_call::ServiceOutcome> call(net::Method method, std::string path,
                                                         std::optional<nlohmann::json> body) = 0;
    // The calls stream's parameters, none while the computer is not offered
    // or nobody is signed in.
    virtual std::optional<CallsConnection> calls_connection() = 0;
    // Sends a request built on `url` with the bearer token; the reply once its
    // status and headers arrived.
    virtual Task<net::Outcome<net::Response>> send(net::Method method, std::string url, std::string token,
                                                   std::optional<std::string> json_body,
                                                   std::optional<std::chrono::milliseconds> limit) = 0;
    // The gateway's base address, none while no route is set, or why not.
    virtual Result<std::optional<std::string>> service_url() = 0;
};

// What the player offers and allows, and this computer's screen and folders.
class ComputerPlayer {
public:
    virtual ~ComputerPlayer() = default;
    // The player's offered agent kinds; empty also when they cannot be read.
    virtual std::vector<std::string> computer_agents() = 0;
    // Whether the player switched computer work on: shell calls and runs
    // wait for it.
    virtual Task<bool> computer_allowed() = 0;
    // Whether the player allowed screenshots, and one (blocking): a JPEG data
    // URL and the JPEG's size, or why not.
    virtual Task<bool> screen_granted() = 0;
    virtual Result<std::pair<std::string, std::uint64_t>> take_screenshot() = 0;
    // The user's Documents folder (blocking).
    virtual Result<std::filesystem::path> documents() = 0;
};

// The installed agent runtime.
class AgentRuntime {
public:
    virtual ~AgentRuntime() = default;
    // Its version; none without one.
    virtual std::optional<std::string> runtime_version() = 0;
    // Its folder (blocking); none without one.
    virtual std::optional<std::filesystem::path> runtime_folder() = 0;
    // Installs it when it is missing: its folder, or why not.
    virtual Task<Result<std::filesystem::path>> install_runtime() = 0;
};

// What the plug-ins offer; they sit above this folder.
class PluginOffers {
public:
    virtual ~PluginOffers() = default;
    // Waits up to the limit for plug-ins still probed; then the ready ones,
    // their programs looked for on this PATH.
    virtual Task<std::vector<McpServer>> mcp_servers(Clock::duration limit, Environment env) = 0;
    // The plug-in entries of the beat.
    virtual std::vector<nlohmann::json> plugin_entries() = 0;
};

class ComputerLog {
public:
    virtual ~ComputerLog() = default;
    virtual void log(log::LogLevel level, std::string_view event, const nlohmann::json& data) = 0;
};

// The waits of the computer work, so that a test can move them.
class ComputerWaits {
public:
    virtual ~ComputerWaits() = default;
    // The beat's wait: until the wake or the limit.
    virtual Task<WaitEnd> beat_wait(SinglePermit& wake, Clock::duration limit) = 0;
    // The deadlines of the built-in agent's session (readiness, the grace
    // after a cancel).
    virtual Task<void> deadline_sleep(Clock::duration limit) = 0;
};

// The program's waits: the wake itself and the runtime's timer.
class RealWaits final : public ComputerWaits {
public:
    Task<WaitEnd> beat_wait(SinglePermit& wake, Clock::duration limit) override;
    Task<void> deadline_sleep(Clock::duration limit) override;
};

}  // namespace tulv::agent
