// What agent's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<agent::Context>()`.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "agent/computer_roles.h"
#include "base/async.h"
#include "base/result.h"
#include "base/runtime.h"
#include "base/stopping.h"
#include "components/context.h"
#include "core/forward.h"
#include "voice/context.h"

namespace tulv::agent {

class Computer;

// The screen as the gateway's calls see it.
class CallSnapshots {
public:
    virtual ~CallSnapshots() = default;
    // Blocking: a JPEG data URL and the JPEG's size, or why not (also when
    // there is no display to capture).
    virtual Result<std::pair<std::string, std::uint64_t>> take_call_snapshot() = 0;
};

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    Computer& computer;
    // The installer of the agents' runtime.
    components::Context& components;
    // The screen permission.
    voice::Context& voice;
    // The gateway's screenshots and what the plug-ins offer, both owned
    // above this folder.
    CallSnapshots& snapshots;
    PluginOffers& plugin_offers;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;
    // True once the exit began.
    Stopping stopping;
};

}  // namespace tulv::agent
