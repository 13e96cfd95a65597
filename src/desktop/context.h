// What desktop's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<desktop::Context>()`.
#pragma once

#include <string>
#include <vector>

#include "base/async.h"
#include "base/runtime.h"
#include "core/forward.h"
#include "desktop/apps_list.h"
#include "voice/context.h"

namespace tulv::desktop {

struct Apps;
struct Awareness;

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    Awareness& awareness;
    // The installed-apps task's wake-up.
    Apps& apps;
    // The screen permission and its card.
    voice::Context& voice;
    // Lists the installed and used applications (blocking); none: the apps
    // task does not run.
    InstalledApps* installed_apps;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;
};

}  // namespace tulv::desktop
