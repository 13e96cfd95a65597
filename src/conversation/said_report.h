// The pet window reports a line as said (`reply_said`): the turn that the
// line closes is settled. When its line carried answer options and nothing
// newer is under way, the options are offered (and withdrawn again after five
// minutes unless used), and the service is told that the turn reached the
// player. Any thread (the command runs on the main thread); the tasks it
// starts run on the shared runtime.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::commands {
struct Call;
}

namespace tulv::conversation {
struct Context;
}

namespace tulv::conversation::said_report {

inline constexpr std::string_view kConversationBroken = "对话状态异常。";
inline constexpr std::string_view kPetOnly = "只有人物窗口能回执说出口。";

Result<> reply_said(Context& ctx, const std::string& line_id);

// The command: the pet window only.
Result<> reply_said_command(const commands::Call& call, std::string id);

}  // namespace tulv::conversation::said_report
