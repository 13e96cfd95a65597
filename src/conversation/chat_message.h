// A message from the player enters the conversation here: a typed line
// (`send_message`), a picked answer option (`pick_reply_option`) and the
// message that accompanies a friend file. The text is checked, a turn is
// started or queued, a stop phrase interrupts the character, replies that the
// message makes obsolete are cancelled, and the chat is told what was said.
// Returns at once; the turn runs in the background. Any thread (the commands
// run on the main thread); nothing here waits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::commands {
struct Call;
}

namespace tulv::conversation {
struct Context;
}

namespace tulv::conversation::chat_message {

inline constexpr std::size_t kMessageLimit = 2000;
inline constexpr std::string_view kEmpty = "消息为空。";
inline constexpr std::string_view kTooLong = "消息太长，请精简到 2000 字以内。";
inline constexpr std::string_view kOptionWithdrawn = "这个回答选项已经收起了。";

// The message trimmed of white space at both ends, or why it is refused.
Result<std::string> check_message(std::string_view text);

Result<> accept_chat_message(Context& ctx, std::string_view text, std::optional<std::string> delivery_id);

// The commands.
Result<> send_message(const commands::Call& call, std::string text);
Result<> pick_reply_option(const commands::Call& call, std::string text);

}  // namespace tulv::conversation::chat_message
