// The game progress inside the application: the `Game` service wired to the
// windows, the log, the character's media, the conversation and the
// desktop, and the application's calls into it (`CompanionSeams`: the game
// window, the subscription reset, the pose rotation).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/async.h"
#include "base/result.h"
#include "game/game_window.h"

namespace tulv::app {
class App;
}
namespace tulv::net {
class Client;
}

namespace tulv::game {

class Game;
struct OutreachFacts;
struct FriendFileChange;

// A friend delivery's new status, handed to the friend files (above the game).
using FriendFileHook = std::function<void(const FriendFileChange& change)>;

// Built by the application object; the service reaches the account service
// through the application's service client until `install_game` names one.
std::unique_ptr<Game> make_app_game(app::App& app, FriendFileHook friend_file);

// Why the player is away ("screen_locked", "idle") for an idle limit, or none.
using AwayReason = std::function<std::optional<std::string>(std::chrono::seconds idle_limit)>;

// Set once by the start-up before any task: the client of both game
// requests (one without a total limit, since the event stream stays open),
// the desktop's word on the player's presence (without it the player counts
// as present), and the application's seams into the game progress.
void install_game(app::App& app, std::shared_ptr<net::Client> stream_client, AwayReason away_reason = {});

// What the outreach gate reads of the application.
OutreachFacts app_outreach_facts(app::App& app);

// The update's part in opening the game window (nothing installs updates yet).
UpdateWindow app_update_window(app::App& app);

// Whether the character may change pose: nothing generating or pending, the
// chat not busy, no action playing. A broken state lock does not stop her.
bool character_idle_for_pose(app::App& app);

}  // namespace tulv::game
