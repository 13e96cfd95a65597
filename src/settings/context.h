// What settings's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<settings::Context>()`.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/async.h"
#include "base/async_lock.h"
#include "base/guarded.h"
#include "base/runtime.h"
#include "log/logger.h"
#include "net/service_slot.h"
#include "settings/locale_store.h"
#include "settings/player_settings.h"
#include "settings/shortcut_actions.h"
#include "shell/forward.h"

namespace tulv::os {
class LaunchAtLogin;
}
namespace tulv::net::routes {
class RouteTable;
}

namespace tulv::settings {

// What the settings' code calls in the parts above it, which the
// application implements.
class Neighbours {
public:
    virtual ~Neighbours() = default;

    // Wakes the activity upload: a saved setting may have switched recording.
    virtual void activity_changed() = 0;
};

struct Context {
    Guarded<player_settings::PlayerSettings>& settings;
    const std::filesystem::path& data_dir;
    // The data folder's route table.
    net::routes::RouteTable& routes;
    const log::Logger& logger;
    locale_store::Catalogue& catalogue;
    Runtime& runtime;
    shell::Loop& loop;
    shell::Windows& windows;
    shell::GlobalShortcuts& shortcuts;
    os::LaunchAtLogin& launch_at_login;
    // The service the calls go to at this moment; none before the start-up wires it.
    const net::ServiceSlot& service;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;
    // The activity upload, above the settings.
    Neighbours& neighbours;
    // The actions the program handles; an action it does not handle keeps
    // its key ungrabbed.
    const ShortcutActions& shortcut_actions;
    // One settings save at a time, on the runtime's executor.
    std::shared_ptr<AsyncLock> save_lock;
};

}  // namespace tulv::settings
