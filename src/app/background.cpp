#include "app/background.h"

#include "app/contexts.h"
#include "account/context.h"
#include "account/restore.h"
#include "agent/computer_app.h"
#include "agent/context.h"
#include "tray/quiet.h"
#include "characters/sealed_cache.h"
#include "components/context.h"
#include "components/prefetch.h"
#include "desktop/context.h"
#include "diagnostics/context.h"
#include "diagnostics/sampler.h"
#include "desktop/apps_task.h"
#include "drops/lan_app.h"
#include "friends/friend_app.h"
#include "pet/dock.h"
#include "pet/hit_test.h"
#include "plugins/context.h"
#include "plugins/plugins_app.h"
#include "components/components.h"
#include "components/update_flow.h"
#include "voice/context.h"
#include "voice/permissions_watcher.h"

namespace tulv::app {

void start_background_services(App& app) {
    // Each service adds its single start call here, in the order the header
    // lists; the media-cache key comes before the restore with its owner.
    // The media-cache key is read (or created) from the credential store
    // now, on the blocking pool, so the first "/object/" request finds it in
    // its cell; a failure is logged there and the next use tries again.
    boost::asio::post(app.runtime().blocking_executor(), [&app] { (void)app.sealed_cache().key(); });
    account::restore::spawn_session_restore(*app.contexts().account);
    // The enabled plug-ins are being probed before the first beat, which
    // then waits for nothing: their outcomes wake it.
    plugins::start_enabled_probes(*app.contexts().plugins);
    const auto computer = agent::computer_host(*app.contexts().agent);
    agent::start_computer_beat(*app.contexts().agent, computer);
    components::spawn_component_prefetch(*app.contexts().components);
    agent::start_calls_stream(*app.contexts().agent, computer);
    drops::spawn_device_beat(*app.contexts().drops);
    drops::spawn_lan_drop_server(*app.contexts().drops, friends::inbox_sync_on_lan_start(*app.contexts().friends));
    desktop::spawn_apps_scan(*app.contexts().desktop);
    tray::quiet::spawn_quiet_watcher(*app.contexts().tray);
    voice::spawn_permissions_watcher(*app.contexts().voice);
    pet::start_pet_hit(*app.contexts().pet);
    diagnostics::start_perf_sampler(*app.contexts().diagnostics, app.perf_sampler());
    pet::start_dock_follow(*app.contexts().pet);
    // Last: a release found at once may force the update window over
    // everything, and every service is under way by then.
    if (app.components().update_wiring().check_at_start)
        app.spawn(components::startup_update_check(*app.contexts().components), "update_check");
}

}  // namespace tulv::app
