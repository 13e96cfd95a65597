// The pet's playback commands: giving back a reply a window was playing
// (`release_reply`), the end of a clip played once (`ambient_finished`), the
// double-click reaction and an action from her menu (pet window only; the
// router's window rule refuses the others).
#pragma once

#include <string>

#include "base/result.h"
#include "commands/call.h"

namespace tulv::characters::playback_commands {

inline constexpr std::string_view kDoubleClick = "double_click";

Result<> release_reply(const commands::Call& call, std::string request_id, double position);
Result<> ambient_finished(const commands::Call& call, std::string ambient_id);
Result<> play_double_click(const commands::Call& call);
Result<> play_action(const commands::Call& call, std::string action);

}  // namespace tulv::characters::playback_commands
