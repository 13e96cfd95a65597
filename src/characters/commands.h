// The character commands of the catalogue: the list, one character, the
// account's own characters and storing one character medium (the media
// commands of the sealed cache are media_commands.h's).
#pragma once

#include <span>

#include "commands/forward.h"

namespace tulv::characters {

// This subsystem's rows of the command table (commands/table.h).
std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::characters
