// The plug-in page's commands, for the game window only: list the rows,
// save one plug-in, switch one on or off, remove one, read pasted
// configuration text or the desktop application's configuration file
// (nothing stored), and add several. Every change is one settings write
// (the settings lock held from the copy to the store, the file written, a
// failed write taken back), then quiet mode applied, then the registry
// brought in line and the beat woken. Refusals the page words itself are
// ASCII codes: name_invalid, command_invalid, env_invalid, name_taken,
// too_many_plugins, json_invalid, none_found.
#pragma once

#include <span>

namespace tulv::commands {
struct CommandSpec;
}

namespace tulv::plugins {

std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::plugins
