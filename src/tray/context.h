// What the tray receives from the application: exactly the parts its
// refresh, its avatar task, quiet mode and its menu's actions use, made once
// at start-up (app/contexts.cpp) after the records it calls and alive until
// the program ends.
//
// The tray state is made by the setup step after this record: the record
// holds the application's slot and reads it at each use (none before: the
// refresh does nothing and the avatar task keeps nothing).
#pragma once

#include <memory>
#include <string>

#include "base/async.h"
#include "base/result.h"
#include "base/runtime.h"
#include "core/forward.h"
#include "shell/forward.h"

namespace tulv::net {
class Client;
}
namespace tulv::os {
class Desktop;
class PictureCodec;
}
namespace tulv::conversation {
class Conversation;
}
namespace tulv::account {
struct Context;
}
namespace tulv::components {
struct Context;
}
namespace tulv::pet {
struct Context;
}
namespace tulv::capture {
struct Context;
}
namespace tulv::characters {
class GameWindow;
}

namespace tulv::tray {

struct TrayState;

struct Context {
    // The catalogue (texts and locale), the state, the settings, the data
    // folder, the full-screen and capture flags and the log.
    core::AppCore& core;
    // Catalogue look-ups, settings writes, avatar badges and the quiet
    // watcher's passes run there.
    Executor blocking;
    // The refresh is posted there; "quit" ends it.
    shell::Loop& loop;
    shell::Tray& tray;
    // The conversation whose unprompted turns and replies quiet mode stops.
    conversation::Conversation& conversation;
    // The character media client; none: no avatar is downloaded. Read at
    // each use.
    const std::shared_ptr<net::Client>& media_http;
    // Decodes and scales avatar pictures (blocking); none: no avatar is
    // made.
    const os::PictureCodec* picture_codec;
    // Whether a full-screen program is in front (blocking); none: never.
    os::Desktop* desktop;
    // What the menu and icon showed; nothing refreshes before the setup
    // step puts the icon up (`TrayState::icon_up`).
    TrayState& state;
    // The game window, whose pages the menu opens.
    characters::GameWindow& game_window;
    Spawn spawn;
    // The records of the menu's actions: the character's window, the login
    // window, the update window and its restart, the screen capture.
    pet::Context& pet;
    account::Context& account;
    components::Context& components;
    capture::Context& capture;
};

}  // namespace tulv::tray
