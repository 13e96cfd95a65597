// The tray's parts and quiet mode's as this application fills them: the
// tray folder knows nothing of the application, which hands each piece what
// it uses when it runs.
#pragma once

#include <string>

#include "tray/quiet.h"
#include "tray/tray_avatar.h"
#include "tray/tray_sync.h"

namespace tulv::app {

class App;

tray::TrayParts tray_parts(App& app);

// Queues one refresh onto the main thread and returns at once; any thread.
void post_tray_sync(App& app, tray::TrayRefresh refresh = tray::TrayRefresh::unforced);

tray::TrayAvatarParts tray_avatar_parts(App& app);

// Runs the avatar task for one URL on the runtime; nobody waits for it.
void start_tray_avatar(App& app, std::string url);

tray::quiet::QuietParts quiet_parts(App& app);

// Applies quiet mode as the stored settings and the clock have it now; never
// blocks, any thread.
Result<> reapply_quiet(App& app);

// Starts the quiet watcher once with the platform's full-screen check.
void spawn_quiet_watcher(App& app);

}  // namespace tulv::app
