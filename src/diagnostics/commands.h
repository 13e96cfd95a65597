// The diagnostics' commands: usage events sent by the pages, and the pages'
// reports about their own launch, frames and stalls.
#pragma once

#include <span>

#include "commands/forward.h"

namespace tulv::diagnostics {

// This subsystem's rows of the command table (commands/table.h).
std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::diagnostics
