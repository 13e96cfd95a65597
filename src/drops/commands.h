// The device list commands: `devices` (the account's devices for the game,
// pet and chat windows, without the pass phrase and with this device's id as
// `self`; keeps the LAN record on the side) and `remove_device` (the game
// window forgets one of them at the service), and the LAN drop commands:
// `nearby_devices`, `send_drop`, `retry_drop` and `cancel_drop` for the
// sends, `pick_drop_files` (the game window's open dialog; its answers count
// as handed over), `open_drop` and `reveal_drop` for a file just received,
// `notify_drop` and `drop_preview` (thumbnails of handed-over pictures).
#pragma once

#include <span>

#include "commands/forward.h"

namespace tulv::drops {

std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::drops
