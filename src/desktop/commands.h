// Desktop awareness's commands: `apps_profile` (the onboarding and game
// windows read what the service made of the installed-apps list) and
// `activity_day`, the game window's timeline of one recorded day (a task:
// the day may come from its file).
#pragma once

#include <span>

#include "commands/forward.h"

namespace tulv::desktop {

std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::desktop
