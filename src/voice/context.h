// What voice's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<voice::Context>()`.
#pragma once

#include <functional>
#include <string>

#include "base/async.h"
#include "base/runtime.h"
#include "components/context.h"
#include "core/forward.h"
#include "shell/forward.h"

namespace tulv::voice {

class PermissionRecord;
class WebPermissions;
class VoiceRuntime;

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    shell::Pages& pages;
    PermissionRecord& permissions;
    WebPermissions& web_permissions;
    VoiceRuntime& voice;
    // The installer of the voice engine.
    components::Context& components;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;
};

}  // namespace tulv::voice
