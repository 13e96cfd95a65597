// The game progress's reading of the companion: what the outreach gate
// looks at and whether the character may change pose.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/async.h"
#include "base/result.h"
#include "game/game_window.h"

namespace tulv::core {
struct AppCore;
}

namespace tulv::game {

struct Context;
struct OutreachFacts;
struct FriendFileChange;

// A friend delivery's new status, handed to the friend files (above the game).
using FriendFileHook = std::function<void(const FriendFileChange& change)>;

// Why the player is away ("screen_locked", "idle") for an idle limit, or none.
using AwayReason = std::function<std::optional<std::string>(std::chrono::seconds idle_limit)>;

// What the outreach gate reads of the companion.
OutreachFacts app_outreach_facts(Context& ctx);

// Whether the character may change pose: nothing generating or pending, the
// chat not busy, no action playing. A broken state lock does not stop her.
bool character_idle_for_pose(core::AppCore& core);

}  // namespace tulv::game
