// What game's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<game::Context>()`.
#pragma once

namespace tulv::game {

struct Context {};

}  // namespace tulv::game
