// The pet window's commands owned by this folder: `save_pet_poster`, which
// keeps a still frame of a clip for the next time it plays.
#pragma once

#include <span>

#include "commands/forward.h"

namespace tulv::pet {

// This subsystem's rows of the command table (commands/table.h).
std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::pet
