// What game's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<game::Context>()`.
#pragma once

#include <functional>

#include "characters/replies.h"
#include "shell/update_window.h"

namespace tulv {
class Runtime;
}
namespace tulv::core {
struct AppCore;
}
namespace tulv::shell {
class Shell;
}
namespace tulv::components {
struct Resumed;
}

namespace tulv::game {

class Game;

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    shell::Shell& shell;
    Game& game;
    // Holds the conversation's reply queue (see characters/replies.h).
    characters::HoldReplies hold_replies;
    // True while an entrance holds the pet's character back.
    std::function<bool()> entrance_holding;
    // The record of a start that resumed after an update; none before the
    // setup step adds it.
    std::function<const components::Resumed*()> resumed;
    // While an update installs, the game window's openers bring the update
    // window forward instead.
    shell::UpdateWindow update_window;
};

}  // namespace tulv::game
