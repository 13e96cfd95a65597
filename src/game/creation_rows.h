// What the creation modules' command rows are written with: the row
// machinery, the studio's one window and the argument types they share.
// Included only by the creation modules' .cpp files.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "commands/spec.h"

namespace tulv::game::creation {

using commands::Arg;
using commands::as_task;
using commands::Call;
using commands::Gate;
using nlohmann::json;
using Text = std::string;
using MaybeText = std::optional<std::string>;

// Every creation command is the game window's alone.
inline constexpr commands::WindowRule kStudio = commands::windows(commands::window_guards::kGameOnly);

}  // namespace tulv::game::creation
