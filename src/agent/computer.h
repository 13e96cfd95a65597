// The computer the gateway may use: its shared state and what the work needs
// of the rest of the program.
//
// `Computer` is one per process, owned by the application: the run in
// progress with the child handle of its agent, the beat's wake-up, the last
// agent detection, the flag that asks for a new one, and the one-off calls
// that execute now with their child handles. Children are only ever ended
// through those handles (which end all the child started), never by a
// remembered process id, which the system may have handed to another program
// once the child was reaped. Every lock is held for a copy or one change, never
// across a wait.
//
// `ComputerHost` is the wiring: the program fills it from the application
// (`computer_host`, computer_app.h); tests fill it for the development
// service and shorten the times.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/acp_exchange.h"
#include "agent/detection.h"
#include "agent/programs.h"
#include "agent/records.h"
#include "base/async.h"
#include "base/guarded.h"
#include "base/result.h"
#include "base/runtime.h"
#include "base/stopping.h"
#include "base/wake.h"
#include "log/logger.h"
#include "net/http_client.h"
#include "net/service_call.h"

namespace tulv::os {
class Child;
class ChildSpawner;
}  // namespace tulv::os

namespace tulv::agent {

using Clock = std::chrono::steady_clock;

struct CurrentRun {
    std::string run_id;
    // A folder made for the run, until a report has told the gateway.
    std::optional<std::string> task_folder;
    // The run's agent or shell, once it runs.
    std::shared_ptr<os::Child> child;
};

class Computer {
public:
    Guarded<std::optional<CurrentRun>> current;
    SinglePermit wake;
    Guarded<std::vector<Detected>> detected;
    std::atomic<bool> agents_stale{false};
    // The calls executing now: call id to its shell, none before it started.
    Guarded<std::map<std::string, std::shared_ptr<os::Child>>> calls;
    // What the plug-ins offer (they sit above this folder; the application
    // fills both once): the ready servers after waiting up to the limit for
    // those still probed, and the beat's plug-in entries.
    std::function<Task<std::vector<McpServer>>(Clock::duration, Environment)> plugin_servers;
    std::function<std::vector<nlohmann::json>()> plugin_entries;

    // Asks for a beat now; wakes merge into one.
    void wake_beat() { wake.signal(); }
    // Asks for a new agent detection before the next beat, and that beat now.
    void agents_changed() {
        agents_stale = true;
        wake.signal();
    }
    // Sets the run's child, when the run is still the current one.
    void record_run_child(std::string_view run_id, std::shared_ptr<os::Child> child);
    // Ends every executing call with what it started.
    void end_calls();
    // Ends the run's agent and every executing call with what they started:
    // the program's exit, and computer work switched off.
    void end_children();
};

struct ComputerTimes {
    Clock::duration beat_every = std::chrono::seconds(30);
    Clock::duration report_every = std::chrono::seconds(2);
    Clock::duration hand_in_pause = std::chrono::seconds(2);
    Clock::duration call_second = std::chrono::seconds(1);
    Clock::duration call_hand_in_window = std::chrono::seconds(10);
    Clock::duration call_hand_in_pause = std::chrono::seconds(1);
    Clock::duration reader_grace = std::chrono::seconds(1);
    Clock::duration sign_in_check_every = std::chrono::seconds(2);
    Clock::duration connect_limit = std::chrono::seconds(30);
    Clock::duration keep_alive = std::chrono::seconds(90);
    Clock::duration reopen_after = std::chrono::seconds(3600);
    Clock::duration first_back_off = std::chrono::seconds(1);
    Clock::duration longest_back_off = std::chrono::seconds(30);
    Clock::duration probe_limit = kProbeLimit;
    // The built-in agent: until its prompt is written, after a cancel, and
    // for its standard error at the end; the wait for plug-ins still probed.
    Clock::duration ready_limit = std::chrono::seconds(90);
    Clock::duration cancel_grace = std::chrono::seconds(2);
    Clock::duration stderr_wait = std::chrono::seconds(2);
    Clock::duration plugin_wait = std::chrono::seconds(20);
};

// What a calls-stream connection is opened with.
struct CallsConnection {
    std::string base_url;
    std::string token;
    std::string device;
};

struct ComputerHost {
    explicit ComputerHost(Computer& c) : computer(c) {}

    Computer& computer;
    std::filesystem::path data_dir;
    Executor blocking;
    std::shared_ptr<os::ChildSpawner> spawner;
    Environment env;
    ComputerTimes times;

    // The player's offered agent kinds; empty also when they cannot be read.
    std::function<std::vector<std::string>()> computer_agents;
    // Blocking (file I/O).
    std::function<Result<std::string>()> device_id;
    // A JSON request to the account service.
    std::function<Task<net::service_call::ServiceOutcome>(net::Method, std::string path,
                                                          std::optional<nlohmann::json> body)>
        call;
    // The calls stream's parameters, none while the computer is not offered
    // or nobody is signed in.
    std::function<std::optional<CallsConnection>()> calls_connection;
    // Sends a request built on `url` with the bearer token; the reply once its
    // status and headers arrived.
    std::function<Task<net::Outcome<net::Response>>(net::Method, std::string url, std::string token,
                                                    std::optional<std::string> json_body,
                                                    std::optional<std::chrono::milliseconds> limit)>
        send;
    // The installed agent runtime's version; none without one.
    std::function<std::optional<std::string>()> runtime_version;
    // The plug-in entries of the beat, when plug-ins exist.
    std::function<std::vector<nlohmann::json>()> plugin_entries;
    // The user's Documents folder (blocking).
    std::function<Result<std::filesystem::path>()> documents;
    // Whether the player switched computer work on: shell calls and runs
    // wait for it. None: never.
    std::function<Task<bool>()> computer_allowed;
    // Whether the player allowed screenshots, and one (blocking), or why not.
    std::function<Task<bool>()> screen_granted;
    std::function<Result<std::pair<std::string, std::uint64_t>>()> take_screenshot;
    std::function<void(log::LogLevel, std::string_view event, const nlohmann::json& data)> log;
    // Starts a task of its own on the runtime.
    Spawn spawn;
    // The program is on its way out: a beat its end cut short is no
    // failure. None: never.
    std::optional<Stopping> stopping;
    // The beat's wait: until the wake or the limit.
    std::function<Task<WaitEnd>(SinglePermit&, Clock::duration)> beat_wait;
    // The installed agent runtime's folder (blocking); none without one.
    std::function<std::optional<std::filesystem::path>()> runtime_folder;
    // Installs the agent runtime when it is missing: its folder, or why not.
    std::function<Task<Result<std::filesystem::path>>()> install_runtime;
    // The gateway's base address, none while no route is set, or why not.
    std::function<Result<std::optional<std::string>>()> service_url;
    // Waits up to the limit for plug-ins still probed; then the ready ones,
    // their programs looked for on this PATH.
    std::function<Task<std::vector<McpServer>>(Clock::duration, Environment)> mcp_servers;
    // A run of the built-in agent; none: such runs fail.
    std::function<Task<std::string>(std::shared_ptr<ComputerHost>, Assigned)> builtin_run;
    // The built-in agent's transcript freezes at this length (a test's agent
    // need not write 64 MiB to reach it).
    std::size_t transcript_limit = kTranscriptLimit;
    // The deadlines of the built-in agent's session (readiness, the grace
    // after a cancel) are slept through this, so that a test can move them.
    std::function<Task<void>(Clock::duration)> deadline_sleep = sleep_for;
};

using HostPtr = std::shared_ptr<ComputerHost>;

// The refusal of a shell call or a run while computer work is off.
inline constexpr std::string_view kNoComputerConsent = "Tulv has no permission to work on this computer";

// Whether the player switched computer work on.
Task<bool> computer_allowed(const ComputerHost& host);

// Whether the player offers the agent kind of that name.
bool is_offered(const std::vector<std::string>& offered, std::string_view name);

// The device id, read on the blocking pool.
Task<Result<std::string>> read_device_id(HostPtr host);

}  // namespace tulv::agent
