#include "drops/commands.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/device.h"
#include "commands/spec.h"
#include "drops/drops.h"
#include "net/gateway.h"
#include "net/hooks.h"
#include "net/service_call.h"

namespace tulv::drops {
namespace {

using namespace commands;
namespace w = window_guards;

Task<Result<nlohmann::json>> devices_command(Call call) {
    auto answer = co_await net::service_call::await_service_request(net::Method::get, net::hooks::app(),
                                                                    "/api/devices", std::nullopt, std::nullopt);
    if (!answer) co_return answer;
    const auto read_id = [root = call.app.core().data_dir] { return app::device::device_id(root); };
    auto self = co_await blocking(call.app.runtime().blocking_executor(), read_id);
    if (!self) co_return std::unexpected(std::move(self).error());
    // The LAN record on the side: a failure here costs the list nothing.
    if (const auto hooks = net::hooks::app()) {
        if (auto token = net::gateway::service_credentials(*hooks)) {
            if (auto key = net::gateway::check_token(*token)) {
                if (auto record = parse_lan_devices(*key, *answer, Clock::now())) {
                    call.app.core().logger.register_secret(record->secret);
                    store_lan_record(call.app.drops(), std::move(*record));
                }
            }
        }
    }
    co_return devices_for_windows(std::move(*answer), *self);
}

Task<Result<>> remove_device_command(Call, std::string device) {
    auto path = app::device::device_path(device);
    if (!path) co_return std::unexpected(std::move(path).error());
    auto answer = co_await net::service_call::await_service_request(net::Method::post, net::hooks::app(),
                                                                    *path + "/remove", std::nullopt, std::nullopt);
    if (!answer) co_return std::unexpected(std::move(answer).error());
    co_return Result<>{};
}

// clang-format off
constexpr CommandSpec kRows[] = {
    as_task<&devices_command>("devices", Gate::signed_in_only, windows(w::kPetGameChat)),
    as_task<&remove_device_command, Arg<"device", std::string>>(
        "remove_device", Gate::signed_in_only, windows(w::kGameOnly)),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::drops
