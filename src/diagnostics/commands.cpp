#include "diagnostics/commands.h"

#include <nlohmann/json.hpp>

#include "commands/spec.h"
#include "diagnostics/analytics.h"
#include "diagnostics/context.h"
#include "diagnostics/perf.h"
#include "diagnostics/reports.h"

namespace tulv::diagnostics {
namespace {

using namespace commands;

// Answers null once the event is handed over; whether it is sent later or
// dropped is not the page's concern.
Result<> track_event(const Call& call, std::string name, JsonObject params) {
    TRY(analytics::check_page_event(name, *params));
    analytics::analytics_event(call.context<Context>(), name, *params);
    return {};
}

// The pages' reports about themselves answer null whichever window sends
// them; only the poisoned performance window is refused.
Result<> perf_portrait(const Call& call) {
    reports::portrait_shown(call.context<Context>(), call.label);
    return {};
}

Result<> perf_first_frame(const Call& call) {
    reports::first_frame(call.context<Context>(), call.label);
    return {};
}

Result<> perf_sample(const Call& call, perf::WindowSample sample) {
    return reports::add_window_sample(call.context<Context>(), sample);
}

Result<> perf_hang(const Call& call, double duration_ms, std::optional<std::string> context) {
    return reports::hang(call.context<Context>(), call.label, duration_ms, context);
}

// clang-format off
constexpr CommandSpec kRows[] = {
    in_place<&track_event, Arg<"name", std::string>, Arg<"params", JsonObject>>(
        "track_event", Gate::signed_in_only, any_window()),
    in_place<&perf_portrait>("perf_portrait", Gate::update_list, any_window()),
    in_place<&perf_first_frame>("perf_first_frame", Gate::update_list, any_window()),
    in_place<&perf_sample, Arg<"sample", perf::WindowSample>>("perf_sample", Gate::update_list, any_window()),
    in_place<&perf_hang, Arg<"durationMs", double>, Arg<"context", std::optional<std::string>>>(
        "perf_hang", Gate::update_list, any_window()),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::diagnostics
