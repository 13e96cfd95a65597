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
// `ComputerHost` is the wiring: the program makes it from the application
// (`computer_host`, computer_app.h); tests make it with fakes of its roles
// and shorten the times.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/acp_exchange.h"
#include "agent/computer_roles.h"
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

// The computer work's record: the shared state, the folders, pools and
// times, and the roles it calls (computer_roles.h), complete from its
// construction. Every role may be one object (the program's, a test's fake).
struct ComputerHost {
    template <class Roles>
    ComputerHost(Computer& c, const std::shared_ptr<Roles>& roles)
        : computer(c), service(roles), player(roles), agent_runtime(roles), plugins(roles), events(roles),
          waits(roles) {}

    Computer& computer;
    std::filesystem::path data_dir;
    Executor blocking;
    std::shared_ptr<os::ChildSpawner> spawner;
    Environment env;
    ComputerTimes times;

    std::shared_ptr<ComputerService> service;
    std::shared_ptr<ComputerPlayer> player;
    std::shared_ptr<AgentRuntime> agent_runtime;
    std::shared_ptr<PluginOffers> plugins;
    std::shared_ptr<ComputerLog> events;
    std::shared_ptr<ComputerWaits> waits;
    // Starts a task of its own on the runtime.
    Spawn spawn;
    // The program is on its way out: a beat its end cut short is no
    // failure. None: never.
    std::optional<Stopping> stopping;
    // The built-in agent's transcript freezes at this length (a test's agent
    // need not write 64 MiB to reach it).
    std::size_t transcript_limit = kTranscriptLimit;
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
