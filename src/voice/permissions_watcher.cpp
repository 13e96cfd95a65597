#include "voice/permissions_watcher.h"

#include "app/app.h"
#include "base/runtime.h"
#include "voice/permission_record.h"
#include "voice/permissions.h"

namespace tulv::voice {

Task<void> permissions_watcher(app::App& app, WatcherInputs inputs) {
    for (;;) {
        // A new sleep only after the check and its refresh: checks never overlap.
        co_await sleep_for(inputs.period);
        const bool open = app.permissions().open_card_count() > 0;
        if (open) {
            if (inputs.refresh)
                co_await inputs.refresh(app);
            else
                co_await refresh_permissions(app);
        }
        if (inputs.checked) inputs.checked(open);
    }
}

void spawn_permissions_watcher(app::App& app) { (void)app.spawn(permissions_watcher(app, {}), "permissions_watcher"); }

void spawn_permission_refresh(app::App& app) { (void)app.spawn(refresh_permissions(app), "permission_refresh"); }

}  // namespace tulv::voice
