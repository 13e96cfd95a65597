// The settings' commands: the player's locale and text catalogue, and the
// player settings the settings page reads and saves.
#pragma once

#include <span>

#include "commands/forward.h"

namespace tulv::settings {

// This subsystem's rows of the command table (commands/table.h).
std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::settings
