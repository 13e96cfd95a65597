// What film's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<film::Context>()`.
#pragma once

#include "core/forward.h"
#include "log/analytics_events.h"
#include "shell/forward.h"
#include "shell/update_window.h"
#include "shell/window_roles.h"

namespace tulv {
class Runtime;
}

namespace tulv::film {

struct Film;

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    shell::WindowRoles shell;
    Film& film;
    // The analytics queue.
    log::AnalyticsEvents& analytics;
    // While an update installs, no film window opens.
    const shell::UpdateWindow& update_window;
};

}  // namespace tulv::film
