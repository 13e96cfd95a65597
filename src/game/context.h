// What game's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<game::Context>()`.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/async.h"
#include "base/result.h"

#include "characters/replies.h"
#include "core/forward.h"
#include "log/analytics_events.h"
#include "shell/forward.h"
#include "shell/update_window.h"
#include "shell/window_roles.h"

namespace tulv {
class Runtime;
}
namespace tulv::components {
struct Resumed;
}

namespace tulv::characters {
class SealedCache;
}
namespace tulv::characters::entrance {
class Entrance;
}

namespace tulv::game {

class Game;

// The profile page's voice sample fetch, which the onboarding's record
// serves: `path` after the base URL, the owner naming the cached file, the
// voice; the local file's path.
class VoiceSamples {
public:
    virtual ~VoiceSamples() = default;
    virtual Task<Result<std::string>> fetch_voice_sample(std::string path, std::string owner,
                                                         std::optional<std::string> voice) = 0;
};

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    shell::WindowRoles shell;
    shell::MediaRoutes& media;
    shell::Opener& opener;
    os::FileDialogs& dialogs;
    Game& game;
    // The conversation's reply queue (see characters/replies.h).
    const characters::ReplyQueue& reply_queue;
    // The entrance performance: while it holds the pet's character back,
    // nobody speaks over it.
    const characters::entrance::Entrance& entrance;
    // The record of what this start resumes (always present).
    const std::unique_ptr<components::Resumed>& resumed;
    // Where the creation studio keeps the pictures and clips it shows.
    characters::SealedCache& sealed_cache;
    // The profile page's voice sample fetch.
    VoiceSamples& voice_samples;
    // While an update installs, the game window's openers bring the update
    // window forward instead.
    const shell::UpdateWindow& update_window;
    // The analytics queue.
    log::AnalyticsEvents& analytics;
};

}  // namespace tulv::game
