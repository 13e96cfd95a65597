// The companion snapshot: the service's JSON description of the companion in
// the game. Each one the stream delivers is checked against the running
// subscription (its account and character, unsigned revisions), kept in
// `GameSync` unless it is older than the one held, saved to the character's
// `companion.json`, and announced as `game-state`; a first snapshot, a new
// assets revision or a new intimacy level reloads the character's media.
// `remembered_companion` reads the saved file back for the pet window.
// Checks are pure; `apply_game_snapshot` runs on the stream task.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "game/game_sync.h"
#include "game/snapshot_checks.h"

namespace tulv::game {

inline constexpr std::string_view kStateLockBroken = "游戏状态锁异常。";
inline constexpr std::string_view kBadCharacterId = "人物 ID 无效。";
inline constexpr std::string_view kNoCacheFolder = "无法创建人物缓存目录。";
inline constexpr std::string_view kNotSerialised = "无法保存陪伴状态。";
inline constexpr std::string_view kNotWritten = "无法写入人物缓存。";

// work/cache/characters/<id>/companion.json, for a service id only.
std::optional<std::filesystem::path> companion_file_path(const std::filesystem::path& data_dir,
                                                         std::string_view character_id);

// Applies one snapshot of `session`: the snapshot to hand on (the held one
// when the new one is older, the given one for a stale session), or the
// error that ends the stream's attempt. A file that cannot be saved is
// logged as `companion_not_remembered` and does not fail the apply.
Task<Result<Snapshot>> apply_game_snapshot(Game& game, std::uint64_t session, nlohmann::json snapshot);

// The saved `companion` object of the character when the file belongs to
// the account; null for anything else (no file, bad JSON, another account).
nlohmann::json remembered_companion(const std::filesystem::path& data_dir, std::string_view character_id,
                                    std::string_view account_id);

}  // namespace tulv::game
