// The film window's commands: `show_chat_media` and `play_moment` open the
// film window beside the character on a chat photo or video, or on a saved
// moment; `delete_chat_media` deletes a chat media item at the account
// service; `close_film` lets the film page put its own window away.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "commands/forward.h"

namespace tulv::film {

inline constexpr std::string_view kBadMediaId = "媒体 Id 无效。";
inline constexpr std::string_view kBadMomentId = "时光 Id 无效。";
inline constexpr std::string_view kDeleteFailed = "删除失败，请重试。";
inline constexpr std::chrono::seconds kDeleteTimeLimit{15};

// "image" only when the kind is exactly that; anything else plays as a video.
std::string_view normalised_kind(std::string_view kind);

// This subsystem's rows of the command table (commands/table.h).
std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::film
