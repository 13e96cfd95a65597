// What film's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<film::Context>()`.
#pragma once

namespace tulv::film {

struct Context {};

}  // namespace tulv::film
