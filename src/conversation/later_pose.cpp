#include "conversation/later_pose.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "base/runtime.h"
#include "characters/ambient.h"
#include "conversation/deferred_log.h"

namespace tulv::conversation::later_pose {
namespace {

using log::LogLevel;
using log::LogModule;
using nlohmann::json;

Task<void> change_later(app::App* app, turn_events::LaterPose pose) {
    const auto changed = characters::ambient::change_idle_pose(*app->contexts().characters, pose.target);
    const json later = turn_events::write_later(pose);
    if (changed) {
        conversation::log_event(app->core().logger, LogModule::player, LogLevel::info, "later_changed", std::nullopt,
                                json{{"later", later}});
    } else {
        conversation::log_event(app->core().logger, LogModule::player, LogLevel::error, "later_failed", std::nullopt,
                                json{{"stage", "change"}, {"later", later}, {"error", changed.error()}});
    }
    co_return;
}

}  // namespace

void spawn_change_later(app::App& app, turn_events::LaterPose pose) {
    (void)spawn(app.runtime().executor(), change_later(&app, std::move(pose)), "change_later");
}

}  // namespace tulv::conversation::later_pose
