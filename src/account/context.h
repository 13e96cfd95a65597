// What account's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<account::Context>()`.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "account/session.h"
#include "account/sign_in_wiring.h"
#include "account/verified_account.h"
#include "base/async.h"
#include "base/guarded.h"
#include "base/result.h"
#include "base/runtime.h"
#include "log/analytics_events.h"
#include "log/logger.h"
#include "net/service_slot.h"
#include "settings/locale_store.h"
#include "settings/player_settings.h"
#include "shell/forward.h"
#include "shell/update_window.h"
#include "shell/window_roles.h"

namespace tulv::net::routes {
class RouteTable;
}

namespace tulv::account {

namespace connected_accounts {
class Linking;
}

// What the account's code calls in the parts above it, which the
// application implements.
class Companion {
public:
    virtual ~Companion() = default;

    // Shows that character: her media held and published.
    virtual Task<Result<>> show_character(std::string character_id) = 0;
};

// The companion's start after a sign-in, which the application implements:
// its first window, then the character's show and the companion tasks.
class CompanionStart {
public:
    virtual ~CompanionStart() = default;

    // The failure text where the companion did not come up.
    virtual Task<Result<>> start_companion_job() = 0;
};

struct Context {
    Session& session;
    VerifiedAccount& account;
    const std::filesystem::path& data_dir;
    // The data folder's route table.
    net::routes::RouteTable& routes;
    const log::Logger& logger;
    Guarded<settings::player_settings::PlayerSettings>& settings;
    settings::locale_store::Catalogue& catalogue;
    Runtime& runtime;
    shell::WindowRoles shell;
    shell::Opener& opener;
    // The one account link in progress (connected_accounts.h).
    connected_accounts::Linking& linking;
    // Wired by the start-up after this record is made; read at each use.
    const SignInWiring& sign_in;
    const GoogleSignInWiring& google_sign_in;
    // The service the calls go to at this moment; none before the start-up wires it.
    const net::ServiceSlot& service;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;
    // The companion's start after a sign-in.
    CompanionStart& companion_start;
    // The character's show.
    Companion& companion;
    // While an update installs, the login window's opener brings the update
    // window forward instead.
    const shell::UpdateWindow& update_window;
    // The analytics queue.
    log::AnalyticsEvents& analytics;
};

}  // namespace tulv::account
