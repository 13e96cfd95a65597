// The command table: every command a page can invoke, one row each, in the
// router's order of comparison. Each subsystem that owns commands exports its
// rows from its own folder (`src/<folder>/commands.h`, `command_rows()`); the
// program's table is their concatenation in the fixed order of the owner list
// (app/command_table.cpp, the one place that names every owner). The gate,
// the router and any listing read it; a command is added in its owner's
// folder alone.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/forward.h"

namespace tulv::commands {

// One subsystem's rows and the folder that holds them ("src/settings").
struct CommandOwner {
    std::string_view folder;
    std::span<const CommandSpec> (*rows)();
};

// The owners' rows in order, each row's `owner` set to its owner's folder.
std::vector<CommandSpec> join_command_rows(std::span<const CommandOwner> owners);

// The router finds the first row of a name, so a second row of the same name
// could never run: "The command table lists send_message twice (src/conversation
// and src/chat)."
Result<> check_unique_names(std::span<const CommandSpec> table);

// One line per command, in table order, for reading the table as a whole:
// "save_player_settings | task | src/settings | signed in only |
//  game: 请在设置窗口修改玩家设置。 | settings: object (PlayerSettings)".
std::string command_listing(std::span<const CommandSpec> table);

}  // namespace tulv::commands
