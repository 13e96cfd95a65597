// The chat window's voice commands (voice/voice_input.h) and the permission
// commands of the pet and game windows: the tracked states,
// a request, the fix of a permission row, the settings page (which this
// platform does not have), and the pet window's cards.
#pragma once

#include <span>

#include "commands/forward.h"

namespace tulv::voice {

// This subsystem's rows of the command table (commands/table.h).
std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::voice
