#include "diagnostics/commands.h"

#include <nlohmann/json.hpp>

#include "commands/spec.h"
#include "diagnostics/analytics.h"
#include "diagnostics/context.h"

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

// clang-format off
constexpr CommandSpec kRows[] = {
    in_place<&track_event, Arg<"name", std::string>, Arg<"params", JsonObject>>(
        "track_event", Gate::signed_in_only, any_window()),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::diagnostics
