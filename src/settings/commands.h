// The settings' commands: the player's locale and text catalogue, and the
// player settings the settings page reads and saves.
#pragma once

#include <span>

#include "base/async.h"
#include "commands/forward.h"

namespace tulv::settings {

struct Context;

// This subsystem's rows of the command table (commands/table.h).
std::span<const commands::CommandSpec> command_rows();

// The exit's flusher: writes the player settings and the launch-at-login
// value that the blocking pool has not written yet, on that pool, and logs a
// failure (`player_settings_save_failed`, `startup_setting_failed`).
Task<void> flush_settings_writes(Context& ctx);

}  // namespace tulv::settings
