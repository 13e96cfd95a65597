// What components's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<components::Context>()`.
#pragma once

#include <functional>
#include <string>

#include "base/async.h"
#include "base/runtime.h"
#include "core/forward.h"
#include "shell/forward.h"
#include "shell/window_roles.h"

namespace tulv::components {

class Components;

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    shell::WindowRoles shell;
    Components& components;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;
};

}  // namespace tulv::components
