// The pet window's commands owned by this folder: `save_pet_poster`, which
// keeps a still frame of a clip for the next time it plays.
#pragma once

#include <span>

#include "base/result.h"
#include "commands/forward.h"

namespace tulv::pet {
struct Context;
}

namespace tulv::pet {

// This subsystem's rows of the command table (commands/table.h).
std::span<const commands::CommandSpec> command_rows();

// Switches full click-through (the command `set_click_through`, the tray and
// the shortcut): the pet window stays unfocusable and `clickThrough` is
// published. Main thread.
Result<> apply_click_through(pet::Context& ctx, bool enabled);

}  // namespace tulv::pet
