// The command table: every command a page can invoke, one row each, in the
// router's order of comparison. The gate, the router and any listing read
// it; a row is added by the change that builds its handler.
#pragma once

#include <span>
#include <string>

#include "commands/spec.h"

namespace tulv::commands {

std::span<const CommandSpec> command_table();

// One line per command, in table order, for reading the table as a whole:
// "save_player_settings | in place | src/player_settings | signed in only |
//  game: 请在设置窗口修改玩家设置。 | settings: object (PlayerSettings)".
std::string command_listing(std::span<const CommandSpec> table);

}  // namespace tulv::commands
