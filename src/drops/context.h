// What drops' commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<drops::Context>()`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/runtime.h"

namespace tulv::core {
struct AppCore;
}
namespace tulv::shell {
class Loop;
class Pages;
class MediaRoutes;
class Opener;
class Notifier;
}
namespace tulv::os {
class FileDialogs;
}
namespace tulv::voice {
enum class PermissionState : std::uint8_t;
}
namespace tulv::components {
class Components;
}

namespace tulv::drops {

class Drops;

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
    TaskSpawner spawn;
    // Probes the Downloads folder, keeps the answer as its permission state
    // and raises the card when it is denied (blocking).
    std::function<voice::PermissionState(std::filesystem::path folder)> probe_downloads;
    // The character's reaction to a trigger, with its detail.
    std::function<void(std::string_view trigger, const nlohmann::json& detail)> play_reaction;
};

}  // namespace tulv::drops
