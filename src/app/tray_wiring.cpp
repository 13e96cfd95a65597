#include "app/tray_wiring.h"

#include "app/app.h"
#include "shell/shell.h"

namespace tulv::app {

tray::TrayParts tray_parts(App& app) {
    return {.core = app.core(),
            .blocking = app.runtime().blocking_executor(),
            .tray = app.tray(),
            .state = app.tray_state(),
            .start_avatar = [&app](std::string url) { start_tray_avatar(app, std::move(url)); },
            .refresh = [&app] { post_tray_sync(app); }};
}

void post_tray_sync(App& app, tray::TrayRefresh refresh) {
    app.shell().post_to_main([&app, refresh] { tray::sync_tray_logged(tray_parts(app), refresh); });
}

tray::TrayAvatarParts tray_avatar_parts(App& app) {
    return {.http = app.media_http(),
            .codec = app.platform().picture_codec,
            .blocking = app.runtime().blocking_executor(),
            .logger = app.core().logger,
            .tray = app.tray_state(),
            .refresh = [&app] { post_tray_sync(app); }};
}

void start_tray_avatar(App& app, std::string url) {
    (void)app.spawn(tray::refresh_tray_avatar(tray_avatar_parts(app), std::move(url)), "tray_avatar");
}

tray::quiet::QuietParts quiet_parts(App& app) { return {app.core(), app.conversation()}; }

Result<> reapply_quiet(App& app) { return tray::quiet::apply_quiet(quiet_parts(app)); }

void spawn_quiet_watcher(App& app) {
    tray::quiet::WatchInputs inputs;
    inputs.fullscreen_in_front = app.platform().fullscreen_in_front;
    (void)app.spawn(tray::quiet::quiet_watcher(quiet_parts(app), app.runtime().blocking_executor(), std::move(inputs)),
                    "quiet_watcher");
}

}  // namespace tulv::app
