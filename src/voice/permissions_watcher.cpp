#include "voice/permissions_watcher.h"

#include "voice/context.h"
#include "voice/permission_record.h"
#include "base/runtime.h"
#include "voice/permissions.h"

namespace tulv::voice {
namespace {

class RefreshingSteps final : public WatcherSteps {
public:
    Task<void> refresh(Context& ctx) override { return refresh_permissions(ctx); }
    void checked(bool) override {}
};

}  // namespace

Task<void> permissions_watcher(Context& ctx, std::shared_ptr<WatcherSteps> steps,
                               std::chrono::milliseconds period) {
    for (;;) {
        // A new sleep only after the check and its refresh: checks never overlap.
        co_await sleep_for(period);
        const bool open = ctx.permissions.open_card_count() > 0;
        if (open) co_await steps->refresh(ctx);
        steps->checked(open);
    }
}

void spawn_permissions_watcher(Context& ctx) {
    (void)ctx.spawn(permissions_watcher(ctx, std::make_shared<RefreshingSteps>()), "permissions_watcher");
}

void spawn_permission_refresh(Context& ctx) { (void)ctx.spawn(refresh_permissions(ctx), "permission_refresh"); }

}  // namespace tulv::voice
