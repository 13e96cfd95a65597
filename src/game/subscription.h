// The one game-progress subscription of the current character. `game_connect`
// keeps a running subscription of the same account and character (and tells
// the windows its state again) or replaces it with a new session; the stream
// task fetches the snapshot, opens the event stream with the resume cursor,
// turns its records into window events and core actions, and reconnects with
// a back-off of 1, 2, 4, 8, then 15 seconds (1 second again after a stream
// that had been open). `reset_game_connection` drops the subscription on a
// character switch. Any thread; the task runs on the shared runtime.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "game/game_sync.h"

namespace tulv::game {

inline constexpr std::string_view kConnectLockBroken = "游戏连接锁异常。";
inline constexpr std::string_view kSwitching = "正在切换角色…";
inline constexpr std::string_view kUnknownCharacter = "unknown_character";
inline constexpr std::string_view kNoServiceHere = "尚未配置当前环境的账号服务。";
inline constexpr std::string_view kStateDropped = "连接已中断，正在重连…";
inline constexpr std::string_view kEventsUnreachable = "无法订阅游戏进度，正在重连…";
inline constexpr std::string_view kEventsRefused = "游戏进度订阅失败，正在重连…";
inline constexpr std::string_view kSilent = "游戏进度连接超时，正在重连…";
inline constexpr std::string_view kBroken = "游戏进度连接中断，正在重连…";
inline constexpr std::string_view kClosed = "游戏进度连接已关闭，正在重连…";
inline constexpr std::string_view kStateProtocol = "游戏进度协议错误。";
inline constexpr std::string_view kOutreachProtocol = "主动开口协议错误。";
inline constexpr std::string_view kResponseTooLarge = "游戏服务响应超过限制。";
inline constexpr std::string_view kResponseBroken = "游戏服务传输中断，操作结果尚未确认。";
inline constexpr std::string_view kResponseNotJson = "游戏服务响应格式错误。";
inline constexpr std::size_t kResponseLimit = 262'144;
inline constexpr std::chrono::seconds kSilenceLimit{25};
inline constexpr std::uint64_t kLongestDelay = 15;

// Keeps or starts the subscription of this account and character.
Result<> game_connect(Game& game, const std::string& account_id, const std::string& character_id);

// Drops the subscription: the task is aborted, the session moves on, and the
// windows hear "正在切换角色…". A broken lock changes nothing.
void reset_game_connection(Game& game);

// Stores and announces the connection state unless `session` is stale.
void emit_game_connection(Game& game, std::uint64_t session, bool connected, std::optional<std::string> error);

// The stream task of one session; ends only when aborted or when the
// character is gone.
Task<void> run_game_progress_stream(Game* game, std::string character_id, std::uint64_t session);

// A game-service body read whole (at most 262,144 bytes) and parsed as JSON.
Task<Result<nlohmann::json>> read_game_service_response(net::Response response);

// The "since" query of the events address, encoded.
std::string events_url(std::string_view companion_url, const std::optional<std::string>& since);

}  // namespace tulv::game
