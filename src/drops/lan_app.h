// The LAN drop feature inside the program: the `DropHost` built from the
// application's records (`app_drop_host`: service calls, Downloads,
// permissions, windows, character), the drop server's start task and the
// device heartbeat task, both started once by the background set-up and
// ended by the runtime's stop at exit.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/runtime.h"
#include "components/forward.h"
#include "core/forward.h"
#include "drops/drop_service.h"
#include "shell/forward.h"
#include "voice/permission_kinds.h"

namespace tulv::drops {
struct Context;
}

namespace tulv::drops {

// The bind address of the listener: "0.0.0.0", or "127.0.0.1" when
// TULV_LAN_BIND says so (development and tests never listen beyond the
// machine).
std::string lan_bind_address();

// The Downloads folder's permission, probed on the permissions' own record,
// which raises the card when the folder is denied. The application
// implements it (app/drop_calls.h).
class DownloadsPermission {
public:
    virtual ~DownloadsPermission() = default;
    virtual voice::PermissionState probe_downloads(std::filesystem::path folder) = 0;
};

// The character's reaction to a trigger ("file_received" with the file's
// detail), played on the characters' own record. The application implements
// it (app/drop_calls.h).
class Reactions {
public:
    virtual ~Reactions() = default;
    virtual void react(std::string_view trigger, const nlohmann::json& detail) = 0;
};

// What the program's host reaches: the records below drops that the
// application made before drops' own, all alive until the program ends.
struct HostParts {
    core::AppCore& core;
    Runtime& runtime;
    Drops& drops;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;
    shell::Pages& pages;
    shell::MediaRoutes& media;
    components::Components& components;
    // The Downloads folder's probe and the character, who reacts to a file.
    DownloadsPermission& downloads_permission;
    Reactions& reactions;
};

// The one host of the sends, the server and the landings, built once with
// drops' record, which keeps it: its count of direct uploads and its limits
// hold for all of them. Its staging and inbox roots are `work/drops` and
// `work/inbox` of the data folder.
std::shared_ptr<DropHost> app_drop_host(HostParts parts);

// Cleans `work/drops`, the part files of Downloads and the inbox's staging
// folders, waits for sign-in (polled each second), loads the identity,
// listens, logs `lan_server_started`, publishes the port and fingerprint,
// tells `listener` (when given) and accepts until the process ends; a
// failure is logged as `lan_server_failed` and ends the task.
void spawn_lan_drop_server(Context& ctx, std::shared_ptr<LanServerListener> listener);

void spawn_device_beat(Context& ctx);

}  // namespace tulv::drops
