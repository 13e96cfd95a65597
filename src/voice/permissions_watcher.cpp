#include "voice/permissions_watcher.h"

#include "voice/context.h"
#include "voice/permission_record.h"
#include "base/runtime.h"
#include "voice/permissions.h"

namespace tulv::voice {

Task<void> permissions_watcher(Context& ctx, WatcherInputs inputs) {
    for (;;) {
        // A new sleep only after the check and its refresh: checks never overlap.
        co_await sleep_for(inputs.period);
        const bool open = ctx.permissions.open_card_count() > 0;
        if (open) {
            if (inputs.refresh)
                co_await inputs.refresh(ctx);
            else
                co_await refresh_permissions(ctx);
        }
        if (inputs.checked) inputs.checked(open);
    }
}

void spawn_permissions_watcher(Context& ctx) { (void)ctx.spawn(permissions_watcher(ctx, {}), "permissions_watcher"); }

void spawn_permission_refresh(Context& ctx) { (void)ctx.spawn(refresh_permissions(ctx), "permission_refresh"); }

}  // namespace tulv::voice
