// What plugins's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<plugins::Context>()`.
#pragma once

namespace tulv::plugins {

struct Context {};

}  // namespace tulv::plugins
