// The chat window reads the conversation with a character as the account
// service keeps it, one page at a time, newest first (`chat_history`). The
// character id goes into the request path, so only a service id is accepted;
// the page position goes into the query in its shortest decimal form.
// Runs as a command task on the shared runtime.
#pragma once

#include <optional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"

namespace tulv::commands {
struct Call;
}

namespace tulv::conversation::chat_history {

inline constexpr std::string_view kChatOnly = "只有聊天窗口能看聊天记录。";
inline constexpr std::string_view kBadCharacter = "人物 ID 无效。";
inline constexpr std::string_view kBadPosition = "聊天记录的位置无效。";

// "/api/characters/{id}/history" or ".../history?before={position}", or the
// refusal of a bad id or position.
Result<std::string> history_path(std::string_view character, std::optional<double> before);

Task<Result<nlohmann::json>> chat_history(commands::Call call, std::string character, std::optional<double> before);

}  // namespace tulv::conversation::chat_history
