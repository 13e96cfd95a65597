// What plugins's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<plugins::Context>()`.
#pragma once

#include <memory>
#include <string>

#include "base/async.h"
#include "base/result.h"
#include "base/runtime.h"
#include "core/forward.h"

namespace tulv::agent {
class Computer;
}

namespace tulv::plugins {

class Plugins;

class QuietMode {
public:
    virtual ~QuietMode() = default;
    // Brings quiet mode and the companion state in line with the settings
    // and publishes the state.
    virtual Result<> apply_quiet() = 0;
};

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    agent::Computer& computer;
    // The probe outcomes and places, shared with the probes.
    const std::shared_ptr<Plugins>& plugins;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;
    // Quiet mode, owned above this folder.
    QuietMode& quiet;
};

}  // namespace tulv::plugins
