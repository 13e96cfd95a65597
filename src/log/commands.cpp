#include "log/commands.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "commands/spec.h"
#include "log/client_log.h"

namespace tulv::log {
namespace {

using namespace commands;
using Json = nlohmann::json;

Result<> log_client_event(const Call& call, LogModule module, LogLevel level, std::string event,
                          std::optional<std::string> request_id, Json data) {
    return client_log::write_client_event(call.app.core().logger, call.label, module, level, event,
                                          std::move(request_id), std::move(data));
}

// clang-format off
constexpr CommandSpec kRows[] = {
    in_place<&log_client_event, Arg<"module", LogModule>, Arg<"level", LogLevel>, Arg<"event", std::string>,
             Arg<"requestId", std::optional<std::string>>, Arg<"data", Json>>(
        "log_client_event", Gate::update_list, app_windows(client_log::kInvalidClientLog)),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::log
