// The application core's commands: the companion snapshot every window draws
// from.
#pragma once

#include <span>

#include "commands/forward.h"

namespace tulv::app {

// This subsystem's rows of the command table (commands/table.h).
std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::app
