// What characters's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<characters::Context>()`.
//
// The calls into parts above the characters are references to the
// application's own slots, filled once before any command or task runs; an
// empty one means that part is absent (tests of other parts), and the caller
// then does nothing for it.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "base/runtime.h"
#include "characters/replies.h"
#include "shell/forward.h"
#include "shell/update_window.h"
#include "shell/window_roles.h"

namespace tulv::core {
struct AppCore;
}
namespace tulv::net {
class Client;
}
namespace tulv::components {
struct Resumed;
}
namespace tulv::characters {
class SealedCache;
class AssetDownloads;
}  // namespace tulv::characters
namespace tulv::characters::playback {
struct Sync;
}
namespace tulv::characters::entrance {
class Entrance;
}

namespace tulv::characters {

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    shell::WindowRoles shell;
    shell::MediaRoutes& media;
    characters::playback::Sync& playback;
    characters::entrance::Entrance& entrance;
    SealedCache& sealed_cache;
    // The client of character media downloads, set by the start-up; none in
    // tests of other parts.
    const std::shared_ptr<net::Client>& media_http;
    // The one downloader of character media; none before the media client
    // is set, after this record is made. Read at each use.
    const std::unique_ptr<AssetDownloads>& asset_downloads;
    // What the last run left for this one; none before the setup step adds
    // it, after this record is made. Read at each use.
    const std::unique_ptr<components::Resumed>& resumed;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;

    // Hands one event to the analytics queue.
    const std::function<void(std::string_view name, const nlohmann::json& params)>& analytics_event;
    // Main thread. Shows or hides the pet window and the windows beside it.
    const std::function<Result<>(bool visible)>& set_overlay_visible;
    // Holds the conversation's reply queue.
    const HoldReplies& hold_replies;
    // Drops the game-progress subscription of the character that left.
    const std::function<void()>& reset_game_connection;
    // Main thread. Opens the game window on a page.
    const std::function<Result<>(std::string page)>& open_game_window;
    // The entrance of a chosen character: hold the pet's character, run the
    // performance, or show the character again.
    const std::function<Task<void>()>& hold_entrance;
    const std::function<void(std::optional<std::string> bond)>& run_entrance;
    const std::function<void()>& end_entrance;
    // While an update installs, no entrance runs.
    shell::UpdateWindow update_window;
};

}  // namespace tulv::characters
