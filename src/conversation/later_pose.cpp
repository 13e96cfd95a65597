#include "conversation/later_pose.h"

#include <nlohmann/json.hpp>

#include "conversation/context.h"
#include "core/core.h"
#include "base/runtime.h"
#include "conversation/deferred_log.h"
#include "characters/ambient.h"

namespace tulv::conversation::later_pose {
namespace {

using log::LogLevel;
using log::LogModule;
using nlohmann::json;

Task<void> change_later(Context* ctx, turn_events::LaterPose pose) {
    const auto changed = characters::ambient::change_idle_pose(ctx->characters, pose.target);
    const json later = turn_events::write_later(pose);
    if (changed) {
        conversation::log_event(ctx->core.logger, LogModule::player, LogLevel::info, "later_changed", std::nullopt,
                                json{{"later", later}});
    } else {
        conversation::log_event(ctx->core.logger, LogModule::player, LogLevel::error, "later_failed", std::nullopt,
                                json{{"stage", "change"}, {"later", later}, {"error", changed.error()}});
    }
    co_return;
}

}  // namespace

void spawn_change_later(Context& ctx, turn_events::LaterPose pose) {
    (void)spawn(ctx.runtime.executor(), change_later(&ctx, std::move(pose)), "change_later");
}

}  // namespace tulv::conversation::later_pose
