#include "agent/beat.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "agent/run.h"
#include "base/runtime.h"

namespace tulv::agent {
namespace {

using nlohmann::json;
using net::service_call::kProtocolError;

std::optional<std::string> running_run(Computer& computer) {
    auto current = computer.current.lock();
    if (!current || !**current) return std::nullopt;
    return (**current)->run_id;
}

// Starts the assigned run unless one is in progress.
void take_run(HostPtr host, Assigned run) {
    {
        auto current = host->computer.current.lock();
        if (!current || **current) return;
        **current = CurrentRun{run.id, std::nullopt, nullptr};
    }
    auto name = "computer-run-" + run.id;
    host->spawn(track_agent_run(host, std::move(run)), std::move(name));
}

struct Turn {
    bool registered = false;
    std::optional<std::string> failure;
};

Task<Turn> offered_turn(HostPtr host, bool registered) {
    auto device = co_await read_device_id(host);
    if (!device) co_return Turn{registered, device.error()};
    const auto running = running_run(host->computer);
    std::vector<Detected> detected;
    if (auto copy = host->computer.detected.lock()) detected = **copy;
    const auto plugins = host->plugins->plugin_entries();
    const json body = beat_body(detected, host->player->computer_agents(), plugins, *device, running);
    auto reply = co_await host->service->call(net::Method::post, "/api/workspace/computer", body);
    if (!reply) co_return Turn{registered, reply.error().text};
    auto beat = read_beat(*reply);
    if (!beat) co_return Turn{registered, std::string(kProtocolError)};
    // A run assigned while one is in progress is dropped: the gateway sees
    // the running one in the next beat. Whether one is, is asked now, as
    // the answer comes: a run that ended while this beat's request was out
    // leaves the computer free for the one the answer brings, which the
    // gateway, having handed it out, does not offer again.
    if (*beat) take_run(host, std::move(**beat));
    co_return Turn{true, std::nullopt};
}

Task<Turn> withdrawn_turn(HostPtr host, bool registered) {
    if (!registered) co_return Turn{false, std::nullopt};
    auto device = co_await read_device_id(host);
    if (!device) co_return Turn{true, device.error()};
    auto reply = co_await host->service->call(net::Method::post, "/api/workspace/computer/leave?device=" + *device, std::nullopt);
    if (!reply) co_return Turn{true, reply.error().text};
    co_return Turn{false, std::nullopt};
}

Task<void> remove_old_runs(HostPtr host) {
    std::error_code ec;
    std::function<void()> remove = [&] { std::filesystem::remove_all(host->data_dir / kRunsFolder, ec); };
    co_await run_blocking(host->blocking, std::move(remove));
    if (ec && ec != std::errc::no_such_file_or_directory)
        host->events->log(log::LogLevel::warn, "vuravirode_runs_left", json{{"error", ec.message()}});
}

}  // namespace

json beat_body(const std::vector<Detected>& detected, const std::vector<std::string>& offered,
               const std::vector<json>& plugins, const std::string& device,
               const std::optional<std::string>& running) {
    json agents = json::array();
    for (const auto& record : detected) {
        const auto name = agent_kind_name(record.kind);
        if (!(record.installed || record.kind == AgentKind::tulv) || !is_offered(offered, name)) continue;
        agents.push_back(json{{"kind", std::string(name)}, {"ready", record.ready}, {"version", record.version.value_or("")}});
    }
    return json{{"agents", std::move(agents)},
                {"commands", json::array({"run", "screenshot"})},
                {"device", device},
                {"plugins", plugins},
                {"running", running ? json(*running) : json()}};
}

Task<std::vector<Detected>> detect_computer_agents(HostPtr host) {
    DetectHost detect{*host->spawner, host->env, host->agent_runtime->runtime_version(), host->times.probe_limit};
    auto records = co_await detect_agents(std::move(detect));
    if (auto stored = host->computer.detected.lock()) **stored = records;
    json listed = json::array();
    for (const auto& record : records) listed.push_back(detected_json(record));
    host->events->log(log::LogLevel::info, "computer_agents_detected", json{{"agents", std::move(listed)}});
    co_return records;
}

Task<void> computer_beat(HostPtr host) {
    co_await remove_old_runs(host);
    co_await detect_computer_agents(host);
    bool registered = false;
    std::optional<std::string> last_error;
    while (true) {
        if (host->computer.agents_stale.exchange(false)) co_await detect_computer_agents(host);
        Turn turn;
        if (!host->player->computer_agents().empty())
            turn = co_await offered_turn(host, registered);
        else
            turn = co_await withdrawn_turn(host, registered);
        // The program's end fails the request that was out, through the
        // task's abort or, before it, through the exit's own steps; that is
        // no failure of the beat, and its line would follow the last one.
        if (turn.failure && (co_await task_aborted() || (host->stopping && (*host->stopping)()))) co_return;
        registered = turn.registered;
        if (turn.failure && turn.failure != last_error)
            host->events->log(log::LogLevel::warn, "computer_beat_failed", json{{"error", *turn.failure}});
        last_error = std::move(turn.failure);
        co_await host->waits->beat_wait(host->computer.wake, host->times.beat_every);
    }
}

}  // namespace tulv::agent
