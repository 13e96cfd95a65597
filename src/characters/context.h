// What characters's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<characters::Context>()`.
//
// The characters' code calls the parts above it (the pet window, the game
// window, the entrance's steps) through the small interfaces below, which
// the application implements and tests fake.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/async.h"
#include "base/result.h"
#include "base/runtime.h"
#include "characters/replies.h"
#include "core/forward.h"
#include "log/analytics_events.h"
#include "shell/forward.h"
#include "shell/update_window.h"
#include "shell/window_roles.h"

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

// What the characters' code calls in the pet window, above it.
class Neighbours {
public:
    virtual ~Neighbours() = default;

    // Main thread. Shows or hides the pet window and the windows beside it,
    // then sets `overlayVisible`.
    virtual Result<> set_overlay_visible(bool visible) = 0;
};

// The game window and its progress, as the characters, the tray and the
// companion's start reach them.
class GameWindow {
public:
    virtual ~GameWindow() = default;

    // Main thread. Opens the game window on `page` ("community", "her").
    virtual Result<> open_game_window(std::string page) = 0;
    // Drops the game-progress subscription of the character that left.
    virtual void reset_game_connection() = 0;
    // The pose rotation of the game progress, started by each companion start.
    virtual TaskHandle start_pose_rotation() = 0;
};

// The entrance of a chosen character: the pet hides its character and waits
// (held), the performance starts in the background (run), or the pet shows
// its character again after a failed choice (end).
class EntranceSteps {
public:
    virtual ~EntranceSteps() = default;

    virtual Task<void> hold_entrance() = 0;
    virtual void run_entrance(std::optional<std::string> bond) = 0;
    virtual void end_entrance() = 0;
};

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
    // What the last run left for this one (always present).
    const std::unique_ptr<components::Resumed>& resumed;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;

    // The analytics queue.
    log::AnalyticsEvents& analytics;
    // The pet window and the windows beside it.
    Neighbours& neighbours;
    // The conversation's reply queue.
    const ReplyQueue& reply_queue;
    // The game window and its progress.
    GameWindow& game_window;
    // The entrance of a chosen character.
    EntranceSteps& entrance_steps;
    // While an update installs, no entrance runs.
    const shell::UpdateWindow& update_window;
};

}  // namespace tulv::characters
