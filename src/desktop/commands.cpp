#include "desktop/commands.h"

#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>

#include "desktop/context.h"
#include "desktop/awareness.h"
#include "base/runtime.h"
#include "commands/spec.h"
#include "desktop/apps_task.h"
#include "desktop/timeline.h"

namespace tulv::desktop {
namespace {

using namespace commands;
namespace w = window_guards;

Task<Result<nlohmann::json>> activity_day_command(Call call, std::string day) {
    auto& ctx = call.context<Context>();
    auto* store = &ctx.awareness.activity;
    std::function<Result<nlohmann::json>()> job = [store, day] {
        return timeline::read_activity_timeline(*store, day, static_cast<std::int64_t>(std::time(nullptr)));
    };
    try {
        co_return co_await blocking(ctx.runtime.blocking_executor(), std::move(job));
    } catch (...) {
        // The job ended abnormally; whatever it was, the day was not read.
        co_return fail(std::string(timeline::kReadFailed));
    }
}

// clang-format off
constexpr CommandSpec kRows[] = {
    as_task<&apps_profile>(
        "apps_profile", Gate::signed_in_only, windows(w::kOnboardingGame)),
    as_task<&activity_day_command, Arg<"day", std::string>>(
        "activity_day", Gate::signed_in_only, windows(w::kGameOnly)),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::desktop
