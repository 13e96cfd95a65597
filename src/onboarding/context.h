// What onboarding's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<onboarding::Context>()`.
#pragma once

namespace tulv::onboarding {

struct Context {};

}  // namespace tulv::onboarding
