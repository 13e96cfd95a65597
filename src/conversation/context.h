// What conversation's commands and tasks receive from the application:
// exactly the parts they use, made once at start-up (app/contexts.cpp) and
// alive until the program ends. A command takes it with
// `call.context<conversation::Context>()`.
#pragma once

#include <optional>
#include <string>

#include "base/async.h"
#include "base/result.h"
#include "base/runtime.h"
#include "base/stopping.h"
#include "core/forward.h"
#include "log/analytics_events.h"
#include "shell/forward.h"
#include "shell/update_window.h"
#include "shell/window_roles.h"

namespace tulv::game {
class Game;
}
namespace tulv::characters {
struct Context;
}
namespace tulv::characters::playback {
struct Sync;
}
namespace tulv::characters::entrance {
class Entrance;
}
namespace tulv::voice {
class VoiceRuntime;
}
namespace tulv::pet {
class PetWindow;
}
namespace tulv::desktop {
struct Awareness;
struct Context;
}
namespace tulv::film {
struct Context;
}

namespace tulv::conversation {

class Conversation;

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    shell::WindowRoles shell;
    Conversation& conversation;
    game::Game& game;
    ::tulv::characters::playback::Sync& playback;
    ::tulv::characters::entrance::Entrance& entrance;
    voice::VoiceRuntime& voice;
    pet::PetWindow& pet_window;
    ::tulv::desktop::Awareness& awareness;

    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;
    // True once the exit began.
    Stopping stopping;

    // The rooms below that a turn calls into: the character on screen, her
    // reactions and her entrance; the film window beside the pet.
    ::tulv::characters::Context& characters;
    ::tulv::film::Context& film;
    // The analytics queue.
    log::AnalyticsEvents& analytics;
    // The desktop's senses: the activity switch, other programs' sound, the
    // outreach turn's screen.
    ::tulv::desktop::Context& desktop;
    // While an update installs, a show of the chat does nothing.
    const shell::UpdateWindow& update_window;
};

}  // namespace tulv::conversation
