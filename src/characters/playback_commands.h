// The pet's playback commands: claiming the reply on screen and learning
// where to resume it (`acquire_reply`), giving it back (`release_reply`), the
// end of a clip played once (`ambient_finished`), the double-click reaction,
// an action from her menu and the menu's list in the player's language
// (pet window only; the router's window rule refuses the others).
//
// `acquire_reply` and `pet_actions` are tasks on the shared runtime; the
// others run on the main thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "base/async.h"
#include "base/result.h"
#include "commands/call.h"

namespace tulv::characters::playback_commands {

inline constexpr std::string_view kDoubleClick = "double_click";

// The position in seconds to resume the reply from, or null when the caller
// may not play it now.
Task<Result<nlohmann::json>> acquire_reply(commands::Call call, std::string request_id);
Result<> release_reply(const commands::Call& call, std::string request_id, double position);
Result<> ambient_finished(const commands::Call& call, std::string ambient_id);
Result<> play_double_click(const commands::Call& call);
Result<> play_action(const commands::Call& call, std::string action);
// The actions of the character on screen as {id, label}, in the manifest's
// order, the manifest fetched again first when it was loaded for another
// language (no actions when nobody is on the desktop to fetch it for).
Task<Result<nlohmann::json>> pet_actions(commands::Call call);

}  // namespace tulv::characters::playback_commands
