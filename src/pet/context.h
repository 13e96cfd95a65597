// What pet's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<pet::Context>()`.
//
// The pet window's code calls the windows beside it (chat, film, pins) and
// quiet mode through `Neighbours`, which the application implements, and the
// entrance and the permissions through the records below; on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "base/runtime.h"
#include "base/stopping.h"
#include "pet/neighbours.h"
#include "shell/update_window.h"
#include "shell/window_roles.h"

namespace tulv::core {
struct AppCore;
}
namespace tulv::os {
class Pointer;
}
namespace tulv::characters {
struct Context;
}
namespace tulv::voice {
struct Context;
}

namespace tulv::pet {

class PetWindow;

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    shell::WindowRoles shell;
    PetWindow& pet_window;
    // Opens a pointer reader for the calling thread; empty: the threads ask
    // the shell on the main thread.
    const std::function<Result<std::unique_ptr<os::Pointer>>()>& open_pointer;
    // Set once, as the very first step of the exit.
    Stopping stopping;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;

    // Closes the film window beside the pet; empty: there is none.
    const std::function<void()>& close_film;
    // Starts a background send of the queued analytics events; empty: none.
    const std::function<void()>& spawn_analytics_send;
    // A window gained or lost the focus (destroyed: lost); the analytics
    // keep the focus record. Empty: nobody keeps it.
    const std::function<void(std::string_view label, bool focused)>& analytics_focus_changed;

    // The windows beside her and quiet mode, which the application owns.
    Neighbours& neighbours;
    // The rooms below: the character, whose entrance ends when its window
    // closes; the permissions, read again when the application gains focus.
    ::tulv::characters::Context& characters;
    ::tulv::voice::Context& voice;
    // While an update installs, a show of the pet does nothing.
    shell::UpdateWindow update_window;
};

}  // namespace tulv::pet
