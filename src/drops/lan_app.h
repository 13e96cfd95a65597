// The LAN drop feature inside the program: the `DropHost` built from the
// application (`app_drop_host`, declared in drops_api.h: service calls,
// Downloads, permissions, windows, character), the drop server's start task and the device heartbeat task, both started
// once by the background set-up and ended by the runtime's stop at exit.
#pragma once

#include <memory>

#include "drops/drop_service.h"

namespace tulv::drops {
struct Context;
}

namespace tulv::drops {

// The bind address of the listener: "0.0.0.0", or "127.0.0.1" when
// TULV_LAN_BIND says so (development and tests never listen beyond the
// machine).
std::string lan_bind_address();

// Cleans `work/drops`, the part files of Downloads and the inbox's staging
// folders, waits for sign-in (polled each second), loads the identity,
// listens, logs `lan_server_started`, publishes the port and fingerprint,
// tells `listener` (when given) and accepts until the process ends; a
// failure is logged as `lan_server_failed` and ends the task.
void spawn_lan_drop_server(Context& ctx, std::shared_ptr<LanServerListener> listener);

void spawn_device_beat(Context& ctx);

}  // namespace tulv::drops
