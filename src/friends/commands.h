// The friend list's commands: `friends` (the list as the service keeps it),
// `friend_lookup` (a person by handle; null when the service refuses),
// `friend_request`, `friend_answer`, `friend_remove` and `friend_block`
// (each one change at the service, answered with null).
#pragma once

#include <span>

#include "commands/forward.h"

namespace tulv::friends {

std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::friends
