// The conversation's commands: messages, answer options, said lines, the chat
// history and the chat window's intent.
#pragma once

#include <span>

#include "commands/forward.h"

namespace tulv::conversation {

// This subsystem's rows of the command table (commands/table.h).
std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::conversation
