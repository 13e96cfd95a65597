// The device list commands: `devices` (the account's devices for the game,
// pet and chat windows, without the pass phrase and with this device's id as
// `self`; keeps the LAN record on the side) and `remove_device` (the game
// window forgets one of them at the service).
#pragma once

#include <span>

#include "commands/forward.h"

namespace tulv::drops {

std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::drops
