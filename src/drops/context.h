// What drops' commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<drops::Context>()`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/runtime.h"
#include "components/forward.h"
#include "core/forward.h"
#include "shell/forward.h"

namespace tulv::drops {

class Drops;
struct DropHost;

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    shell::Loop& loop;
    shell::Pages& pages;
    shell::MediaRoutes& media;
    shell::Opener& opener;
    shell::Notifier& notifier;
    os::FileDialogs& dialogs;
    Drops& drops;
    components::Components& components;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;
    // The one host of the sends, the server and the landings
    // (`app_drop_host`, lan_app.h), made just before this record from the
    // same parts: its count of direct uploads and its limits hold for all of
    // them.
    std::shared_ptr<DropHost> host;
};

}  // namespace tulv::drops
