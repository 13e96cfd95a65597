// The idle pose rotates on the rhythm the latest snapshot asks for
// (`companion.rules.poseSeconds`): after that many seconds, when the
// character is idle, she takes another idle pose. Without a usable rhythm
// the loop waits for the next accepted snapshot. One loop per companion
// start, as a task on the shared runtime; it ends when aborted or when the
// game-progress lock is broken.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "base/async.h"
#include "game/game_sync.h"

namespace tulv::game {

// The rhythm in seconds when it is a JSON number written as a non-negative
// integer (30 counts; 2.5, 30.0, -3, "30" and a missing member do not).
std::optional<std::uint64_t> pose_seconds(const nlohmann::json& snapshot);

// `idle` says whether the character may change pose now (read after the
// sleep, never under the game-progress lock); `rotate` changes it.
Task<void> pose_rotation_loop(Game* game, std::function<bool()> idle, std::function<void()> rotate);

}  // namespace tulv::game
