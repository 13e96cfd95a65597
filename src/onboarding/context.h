// What onboarding's commands and tasks receive from the application: exactly
// the parts they use, made once at start-up (app/contexts.cpp) and alive
// until the program ends. A command takes it with
// `call.context<onboarding::Context>()`.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/runtime.h"
#include "shell/forward.h"
#include "shell/window_roles.h"

namespace tulv::core {
struct AppCore;
}
namespace tulv::net {
class Client;
}
namespace tulv::characters {
class SealedCache;
struct Context;
}
namespace tulv::pet {
struct Context;
}

namespace tulv::onboarding {

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    shell::WindowRoles shell;
    shell::MediaRoutes& media;
    os::FileDialogs& dialogs;
    // The client of character media downloads, set by the start-up; none
    // before it (and in tests of other parts).
    const std::shared_ptr<net::Client>& media_http;
    // Where the character media are sealed (the room pictures among them).
    ::tulv::characters::SealedCache& sealed_cache;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;
    // The rooms below: the character, her catalogue and her entrance; the
    // pet window and the windows beside it, shown from a task.
    ::tulv::characters::Context& characters;
    ::tulv::pet::Context& pet;
    // Takes the character off the desktop when she is the one shown (the
    // account keeps her no longer); the texts of the companion state.
    std::function<Result<>(std::string_view character_id)> mark_character_unavailable;
    // The wait between two polls of the service; tests put their clock here.
    std::function<Task<void>(std::chrono::steady_clock::duration)> sleep = sleep_for;
};

}  // namespace tulv::onboarding
