// What onboarding's commands and tasks receive from the application: exactly
// the parts they use, made once at start-up (app/contexts.cpp) and alive
// until the program ends. A command takes it with
// `call.context<onboarding::Context>()`.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/runtime.h"
#include "core/forward.h"
#include "shell/forward.h"
#include "shell/window_roles.h"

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

// Takes the character off the desktop when she is the one shown (the account
// keeps her no longer); the texts of the companion state. The application
// implements it.
class CharacterShelf {
public:
    virtual ~CharacterShelf() = default;
    virtual Result<> mark_character_unavailable(std::string_view character_id) = 0;
};

// The wait between two polls of the service: a timer in the program
// (voice_sample.h), a clock of their own in tests.
class PollWait {
public:
    virtual ~PollWait() = default;
    virtual Task<void> wait(std::chrono::steady_clock::duration duration) = 0;
};

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    shell::WindowRoles shell;
    shell::MediaRoutes& media;
    os::FileDialogs& dialogs;
    // The client of character media downloads, given by the start-up; none
    // in tests of other parts.
    const std::shared_ptr<net::Client>& media_http;
    // Where the character media are sealed (the room pictures among them).
    ::tulv::characters::SealedCache& sealed_cache;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;
    // The rooms below: the character, her catalogue and her entrance; the
    // pet window and the windows beside it, shown from a task.
    ::tulv::characters::Context& characters;
    ::tulv::pet::Context& pet;
    CharacterShelf& shelf;
    // The wait between two polls of the service.
    PollWait& poll_wait;
};

}  // namespace tulv::onboarding
