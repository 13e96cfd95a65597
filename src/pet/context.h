// What pet's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<pet::Context>()`.
//
// The pet window's code calls the windows beside it (chat, film, pins),
// quiet mode and the analytics through small interfaces, which the
// application implements, and the
// entrance and the permissions through the records below; on the main thread.
#pragma once

#include <memory>
#include <string>

#include "base/async.h"
#include "base/result.h"
#include "base/runtime.h"
#include "base/stopping.h"
#include "core/forward.h"
#include "log/analytics_events.h"
#include "pet/neighbours.h"
#include "shell/update_window.h"
#include "shell/window_roles.h"

namespace tulv::os {
class Pointers;
}
namespace tulv::characters {
struct Context;
}
namespace tulv::voice {
struct Context;
}

namespace tulv::pet {

class PetWindow;

// The film window beside the pet, which the application owns.
class FilmBeside {
public:
    virtual ~FilmBeside() = default;

    // Closes the film window; its outcome is not used.
    virtual void close_film() = 0;
};

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    shell::WindowRoles shell;
    PetWindow& pet_window;
    // Opens a pointer reader for the calling thread; none: the threads ask
    // the shell on the main thread.
    os::Pointers* pointers;
    // Set once, as the very first step of the exit.
    Stopping stopping;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;

    // The film window beside the pet.
    FilmBeside& film;
    // The analytics queue: its background send and the focus record.
    log::AnalyticsEvents& analytics;

    // The windows beside her and quiet mode, which the application owns.
    Neighbours& neighbours;
    // The rooms below: the character, whose entrance ends when its window
    // closes; the permissions, read again when the application gains focus.
    ::tulv::characters::Context& characters;
    ::tulv::voice::Context& voice;
    // While an update installs, a show of the pet does nothing.
    const shell::UpdateWindow& update_window;
};

}  // namespace tulv::pet
