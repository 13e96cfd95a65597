// What agent's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<agent::Context>()`.
#pragma once

namespace tulv::agent {

struct Context {};

}  // namespace tulv::agent
