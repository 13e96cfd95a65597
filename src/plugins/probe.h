// The probe of one plug-in: its command started as a child of its own, the
// MCP exchange of mcp_client.h under one time budget, the child's whole
// process group ended, and the outcome stored in the registry when no newer
// probe of the plug-in started meanwhile. At most four probes run children
// at once (the registry's probe places). The reason of a failure is the last
// line the server wrote to its standard error when it wrote one, since that
// is what its author meant the user to read.
//
// A probe always ends: every wait in it is bounded but the wait for a place.
// It runs as a detached task on the shared runtime.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agent/programs.h"
#include "base/async.h"
#include "plugins/registry.h"

namespace tulv::os {
class ChildSpawner;
}

namespace tulv::plugins {

inline constexpr auto kProbeBudget = std::chrono::seconds(30);
inline constexpr auto kCloseWait = std::chrono::seconds(3);
inline constexpr auto kStderrGrace = std::chrono::milliseconds(200);
inline constexpr std::size_t kStderrTail = 4096;
inline constexpr std::size_t kTitleLength = 80;
inline constexpr std::string_view kNoAnswer = "it did not answer in time";

// The probe's time for the exchange, so that a test can spend it.
class ProbeBudget {
public:
    virtual ~ProbeBudget() = default;
    // Ends when the budget has passed.
    virtual Task<void> spent() = 0;
};

// The budget of the program: a limit on the runtime's clock.
class TimerBudget final : public ProbeBudget {
public:
    explicit TimerBudget(std::chrono::steady_clock::duration limit = kProbeBudget) : m_limit(limit) {}
    Task<void> spent() override;

private:
    std::chrono::steady_clock::duration m_limit;
};

// What a probe tells the rest of the program once its outcome is stored.
class ProbeOutcomes {
public:
    virtual ~ProbeOutcomes() = default;
    // Writes `plugin_probed` with these fields.
    virtual void probed(const nlohmann::json& data) = 0;
    virtual void wake_beat() = 0;
};

// Shared with the probe's detached task, as are its budget and listener.
struct ProbeHost {
    ProbeHost(std::shared_ptr<ProbeBudget> b, std::shared_ptr<ProbeOutcomes> t)
        : budget(std::move(b)), told(std::move(t)) {}

    agent::Environment env;
    std::shared_ptr<os::ChildSpawner> spawner;
    std::shared_ptr<ProbeBudget> budget;
    std::chrono::steady_clock::duration close_wait = kCloseWait;
    std::chrono::steady_clock::duration stderr_grace = kStderrGrace;
    std::shared_ptr<ProbeOutcomes> told;
};

// The last line of the standard error tail that is not blank, trimmed; the
// tail's bytes read as UTF-8 with invalid ones as U+FFFD.
std::optional<std::string> last_error_line(std::string_view tail);

// The title a ready plug-in shows: the server's first 80 characters, or the
// plug-in's name when they are blank or there was none.
std::string ready_title(const std::optional<std::string>& server_title, std::string_view name);

Task<void> probe_plugin(std::shared_ptr<ProbeHost> host, std::shared_ptr<Plugins> registry, Plugin plugin,
                        std::uint64_t generation);

// Marks the plug-in checking and starts its probe; `spawn` runs the task.
void start_plugin_probe(const std::shared_ptr<ProbeHost>& host, const std::shared_ptr<Plugins>& registry,
                        Plugin plugin, const std::function<void(Task<void>)>& spawn);

}  // namespace tulv::plugins
