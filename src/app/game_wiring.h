// The game progress inside the application: the `Game` service wired to the
// windows, the log, the character's media, the conversation and the
// desktop, and the application's calls into it (`CompanionSeams`: the game
// window, the subscription reset, the pose rotation).
#pragma once

#include <memory>
#include <string_view>

#include "base/result.h"
#include "game/wiring.h"

namespace tulv::net {
class Client;
}
namespace tulv::game {
class Game;
}

namespace tulv::app {

class App;

// Built by the application object; the service reaches the account service
// through the application's service client until `install_game` names one.
std::unique_ptr<game::Game> make_app_game(App& app, game::FriendFileHook friend_file);

// Takes the character off the desktop when she is the one shown, under the
// action lock and the reply queue, as the callers outside the conversation
// do.
Result<> mark_character_unavailable(App& app, std::string_view character_id);

// Set once by the start-up before any task: the client of both game
// requests (one without a total limit, since the event stream stays open),
// the desktop's word on the player's presence (without it the player counts
// as present), and the application's seams into the game progress.
void install_game(App& app, std::shared_ptr<net::Client> stream_client, game::AwayReason away_reason = {});

}  // namespace tulv::app
