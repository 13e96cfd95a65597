#include "drops/commands.h"

#include <nlohmann/json.hpp>

#include "core/core.h"
#include "drops/context.h"
#include "account/device.h"
#include "shell/file_dialog.h"
#include "base/utf8.h"
#include "commands/spec.h"
#include "drops/drop_send.h"
#include "drops/drops.h"
#include "drops/lan_app.h"
#include "drops/peer_client.h"
#include "drops/preview.h"
#include "drops/protocol.h"
#include "net/gateway.h"
#include "net/service_context.h"
#include "net/service_call.h"
#include "os/file_dialog.h"
#include "shell/media_routes.h"
#include "shell/notifications.h"
#include "shell/opener.h"

namespace tulv::drops {
namespace {

using namespace commands;
namespace w = window_guards;

constexpr std::string_view kOpenFailed = "无法打开这个文件。";
constexpr std::string_view kRevealFailed = "无法在文件夹中显示这个文件。";

Task<Result<nlohmann::json>> devices_command(Call call) {
    auto& ctx = call.context<Context>();
    auto answer = co_await net::service_call::await_service_request(net::Method::get, ctx.core.service(),
                                                                    "/api/devices", std::nullopt, std::nullopt);
    if (!answer) co_return answer;
    const auto read_id = [root = ctx.core.data_dir] { return account::device::device_id(root); };
    auto self = co_await blocking(ctx.runtime.blocking_executor(), read_id);
    if (!self) co_return std::unexpected(std::move(self).error());
    // The LAN record on the side: a failure here costs the list nothing.
    if (const auto service = ctx.core.service()) {
        if (auto token = net::gateway::service_credentials(*service)) {
            if (auto key = net::gateway::check_token(*token)) {
                if (auto record = parse_lan_devices(*key, *answer, Clock::now())) {
                    ctx.core.logger.register_secret(record->secret);
                    store_lan_record(ctx.drops, std::move(*record));
                }
            }
        }
    }
    co_return devices_for_windows(std::move(*answer), *self);
}

Task<Result<>> remove_device_command(Call call, std::string device) {
    auto& ctx = call.context<Context>();
    auto path = account::device::device_path(device);
    if (!path) co_return std::unexpected(std::move(path).error());
    auto answer = co_await net::service_call::await_service_request(net::Method::post, ctx.core.service(),
                                                                    *path + "/remove", std::nullopt, std::nullopt);
    if (!answer) co_return std::unexpected(std::move(answer).error());
    co_return Result<>{};
}

Task<Result<nlohmann::json>> nearby_devices_command(Call call) {
    auto ids = co_await nearby_devices(call.context<Context>().host);
    if (!ids) co_return std::unexpected(std::move(ids).error());
    co_return nlohmann::json(std::move(*ids));
}

Result<nlohmann::json> as_answer(Result<std::string> id) {
    if (!id) return std::unexpected(std::move(id).error());
    return nlohmann::json(std::move(*id));
}

Task<Result<nlohmann::json>> send_drop_command(Call call, std::vector<std::string> files, std::string target) {
    auto& ctx = call.context<Context>();
    // The send's own checks come first, so their texts win over this one.
    if (valid_id(target) && !files.empty()) {
        if (auto handed = ctx.drops.check_handed_over(files); !handed)
            co_return std::unexpected(std::move(handed).error());
    }
    co_return as_answer(start_drop_send(ctx.host, std::move(files), std::move(target)));
}

Task<Result<nlohmann::json>> retry_drop_command(Call call, std::string id) {
    co_return as_answer(retry_drop_send(call.context<Context>().host, id));
}

Result<> cancel_drop_command(const Call& call, std::string id) {
    cancel_transfer(call.context<Context>().drops, id);
    return {};
}

// The dialog stays open as long as the player likes: no limit.
Task<Result<nlohmann::json>> pick_drop_files_command(Call call) {
    auto& ctx = call.context<Context>();
    os::FileDialog dialog;
    dialog.kind = os::FileDialogKind::open_many;
    auto chosen = co_await shell::await_file_dialog(ctx.loop, ctx.dialogs, call.label, std::move(dialog));
    if (!chosen) co_return std::unexpected(std::move(chosen).error());
    // A page holds text: a name that is not UTF-8 goes out (and is
    // registered) as the page will send it back. Cancelled, none.
    std::vector<std::string> paths;
    if (*chosen)
        for (const auto& path : **chosen) paths.push_back(utf8::lossy(path));
    ctx.drops.hand_over(paths);
    co_return nlohmann::json(std::move(paths));
}

Result<> open_drop_command(const Call& call, std::string path) {
    auto& ctx = call.context<Context>();
    const auto file = TRY(ctx.drops.require_received_file(path));
    // The launcher's own reason stays out of the page.
    if (!ctx.opener.open_file(file)) return fail(std::string(kOpenFailed));
    return {};
}

Result<> reveal_drop_command(const Call& call, std::string path) {
    auto& ctx = call.context<Context>();
    const auto file = TRY(ctx.drops.require_received_file(path));
    if (!ctx.opener.reveal_file(file)) return fail(std::string(kRevealFailed));
    return {};
}

Result<> notify_drop_command(const Call& call, std::string title, std::string body) {
    return call.context<Context>().notifier.notify(shell::Notification{std::move(title), std::move(body)});
}

Result<nlohmann::json> drop_preview_command(const Call& call, std::vector<std::string> paths) {
    auto& ctx = call.context<Context>();
    auto admitted = previewable_paths(ctx.drops, paths);
    for (const auto& path : admitted) ctx.media.allow_asset_file(path);
    return nlohmann::json(std::move(admitted));
}

// clang-format off
constexpr CommandSpec kRows[] = {
    as_task<&devices_command>("devices", Gate::signed_in_only, windows(w::kPetGameChat)),
    as_task<&remove_device_command, Arg<"device", std::string>>(
        "remove_device", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&nearby_devices_command>("nearby_devices", Gate::signed_in_only, windows(w::kPetGameChat)),
    as_task<&send_drop_command, Arg<"files", std::vector<std::string>>, Arg<"target", std::string>>(
        "send_drop", Gate::signed_in_only, windows(w::kPetGameChat)),
    as_task<&retry_drop_command, Arg<"id", std::string>>("retry_drop", Gate::signed_in_only, windows(w::kPetGame)),
    in_place<&cancel_drop_command, Arg<"id", std::string>>("cancel_drop", Gate::signed_in_only, windows(w::kPetGame)),
    as_task<&pick_drop_files_command>("pick_drop_files", Gate::signed_in_only, windows(w::kGameOnly)),
    in_place<&open_drop_command, Arg<"path", std::string>>("open_drop", Gate::signed_in_only, windows(w::kPetOnly)),
    in_place<&reveal_drop_command, Arg<"path", std::string>>(
        "reveal_drop", Gate::signed_in_only, windows(w::kPetOnly)),
    in_place<&notify_drop_command, Arg<"title", std::string>, Arg<"body", std::string>>(
        "notify_drop", Gate::signed_in_only, windows(w::kPetOnly)),
    in_place<&drop_preview_command, Arg<"paths", std::vector<std::string>>>(
        "drop_preview", Gate::signed_in_only, windows(w::kChatOnly)),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::drops
