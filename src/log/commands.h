// The log's commands: records written by the pages.
#pragma once

#include <span>

#include "commands/forward.h"

namespace tulv::log {

// This subsystem's rows of the command table (commands/table.h).
std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::log
