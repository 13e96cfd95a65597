#include "diagnostics/commands.h"

#include <nlohmann/json.hpp>

#include "commands/spec.h"
#include "diagnostics/analytics.h"
#include "app/app.h"
#include "log/client_log.h"

namespace tulv::diagnostics {
namespace {

using namespace commands;
using log::LogLevel;
using log::LogModule;

// A page's own log line, written to the program's log with the window's label.
Result<> log_client_event(const Call& call, LogModule module, LogLevel level, std::string event,
                          std::optional<std::string> request_id, nlohmann::json data) {
    return log::client_log::write_client_event(call.app.core().logger, call.label, module, level, event,
                                               std::move(request_id), std::move(data));
}

// Answers null once the event is handed over; whether it is sent later or
// dropped is not the page's concern.
Result<> track_event(const Call& call, std::string name, JsonObject params) {
    TRY(analytics::check_page_event(name, *params));
    analytics::analytics_event(call.app, name, *params);
    return {};
}

// clang-format off
constexpr CommandSpec kRows[] = {
    in_place<&log_client_event, Arg<"module", LogModule>, Arg<"level", LogLevel>, Arg<"event", std::string>,
             Arg<"requestId", std::optional<std::string>>, Arg<"data", nlohmann::json>>(
        "log_client_event", Gate::update_list, app_windows(log::client_log::kInvalidClientLog)),
    in_place<&track_event, Arg<"name", std::string>, Arg<"params", JsonObject>>(
        "track_event", Gate::signed_in_only, any_window()),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::diagnostics
