// What capture's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<capture::Context>()`.
#pragma once

#include <functional>
#include <string>

#include "base/async.h"
#include "base/runtime.h"
#include "base/stopping.h"
#include "core/forward.h"
#include "shell/forward.h"
#include "shell/update_window.h"
#include "shell/window_roles.h"

namespace tulv::characters {
class SealedCache;
}
namespace tulv::film {
struct Context;
}

namespace tulv::capture {

struct Capture;

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    shell::WindowRoles shell;
    shell::MediaRoutes& media;
    shell::Clipboard& clipboard;
    shell::Opener& opener;
    os::FileDialogs& dialogs;
    Capture& capture;
    // The character media the media routes serve.
    characters::SealedCache& sealed_cache;
    // The film window's routes, registered beside the screenshot tool's.
    ::tulv::film::Context& film;
    // Set once, as the very first step of the exit.
    Stopping stopping;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;
    // While an update installs, no capture starts.
    const shell::UpdateWindow& update_window;
};

}  // namespace tulv::capture
