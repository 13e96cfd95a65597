// The game progress inside the application: the `Game` service wired to the
// windows, the log, the character's media, the conversation, the desktop and
// the friend files, and the application's calls into it (`CompanionCalls`:
// the game window, the subscription reset, the pose rotation).
#pragma once

#include <memory>
#include <string_view>

#include "base/result.h"

namespace tulv::net {
class Client;
}
namespace tulv::game {
class Game;
}

namespace tulv::app {

class App;

// Built by the application object: both game requests go out on
// `stream_client` (none: the application's service client), and the
// platform's away test tells the player's presence.
std::unique_ptr<game::Game> make_app_game(App& app, std::shared_ptr<net::Client> stream_client);

// Takes the character off the desktop when she is the one shown, under the
// action lock and the reply queue, as the callers outside the conversation
// do.
Result<> mark_character_unavailable(App& app, std::string_view character_id);

}  // namespace tulv::app
