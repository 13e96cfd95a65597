#include "friends/commands.h"

// GCC 12 at -O2 takes the JSON answer of a task whose handler never fails
// for maybe uninitialised where the task machinery moves it into the reply
// (commands/spec.h); it is always set. It is reported inside the headers
// below, so it is switched off before them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <nlohmann/json.hpp>

#include "core/core.h"
#include "friends/context.h"
#include "base/ids.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "commands/spec.h"
#include "drops/drops_api.h"
#include "friends/delivery_records.h"
#include "friends/download.h"
#include "friends/friend_app.h"
#include "friends/friend_list.h"
#include "friends/inbox.h"
#include "friends/send_flow.h"
#include "net/service_context.h"
#include "net/service_call.h"

namespace tulv::friends {
namespace {

using namespace commands;
namespace w = window_guards;
namespace sc = net::service_call;

// One changing call: the service's answer is read and dropped.
Task<Result<>> post_change(net::ServiceHandle service, std::string path, std::optional<nlohmann::json> body) {
    auto answer = co_await sc::await_service_request(net::Method::post, std::move(service), std::move(path),
                                                     std::nullopt, std::move(body));
    if (!answer) co_return std::unexpected(std::move(answer).error());
    co_return Result<>{};
}

Task<Result<nlohmann::json>> friends_command(Call call) {
    auto& ctx = call.context<Context>();
    co_return co_await sc::await_service_request(net::Method::get, ctx.core.service(), "/api/friends", std::nullopt,
                                                 std::nullopt);
}

Task<Result<nlohmann::json>> friend_lookup_command(Call call, std::string typed) {
    auto& ctx = call.context<Context>();
    auto handle = check_friend_id(typed);
    if (!handle) co_return std::unexpected(std::move(handle).error());
    auto outcome = co_await sc::service_call(ctx.core.service(), net::Method::get, lookup_path(*handle), std::nullopt,
                                             std::nullopt);
    if (outcome) co_return std::move(*outcome);
    // Nobody under that handle is an answer, not a failure.
    if (outcome.error().kind == sc::ServiceError::rejected) co_return nlohmann::json(nullptr);
    co_return std::unexpected(std::move(outcome).error().text);
}

Task<Result<>> friend_request_command(Call call, std::string typed) {
    auto handle = check_friend_id(typed);
    if (!handle) co_return std::unexpected(std::move(handle).error());
    auto body = nlohmann::json{{"handle", *handle}};
    co_return co_await post_change(call.context<Context>().core.service(), "/api/friends/requests", std::move(body));
}

Task<Result<>> friend_answer_command(Call call, std::string request, bool accept) {
    auto id = check_request_id(request);
    if (!id) co_return std::unexpected(std::move(id).error());
    co_return co_await post_change(call.context<Context>().core.service(), answer_path(*id, accept), std::nullopt);
}

Task<Result<>> friend_remove_command(Call call, std::string typed) {
    auto handle = check_friend_id(typed);
    if (!handle) co_return std::unexpected(std::move(handle).error());
    co_return co_await post_change(call.context<Context>().core.service(), remove_path(*handle), std::nullopt);
}

Task<Result<>> friend_block_command(Call call, std::string typed, bool blocked) {
    auto handle = check_friend_id(typed);
    if (!handle) co_return std::unexpected(std::move(handle).error());
    co_return co_await post_change(call.context<Context>().core.service(), block_path(*handle, blocked), std::nullopt);
}

constexpr std::size_t kSaidLimit = 2000;
constexpr std::string_view kSaidTooLong = "消息太长，请精简到 2000 字以内。";

Result<nlohmann::json> as_answer(Result<std::string> id) {
    if (!id) return std::unexpected(std::move(id).error());
    return nlohmann::json(std::move(*id));
}

Task<Result<nlohmann::json>> send_friend_files_command(Call call, std::vector<std::string> files, std::string handle,
                                                       std::string said) {
    const auto trimmed = utf8::trim_white_space(said);
    if (utf8::length(trimmed) > kSaidLimit) co_return fail(std::string(kSaidTooLong));
    auto id = new_uuid_v7_hex();
    auto friend_id = check_friend_id(handle);
    if (!friend_id) co_return std::unexpected(std::move(friend_id).error());
    // Only files the player handed over natively leave the computer: a page
    // cannot name paths of its own choosing.
    if (!files.empty()) {
        if (auto handed = drops::check_handed_over(call.context<Context>().drop_host->drops, files); !handed)
            co_return std::unexpected(std::move(handed).error());
    }
    co_return as_answer(start_friend_send(app_friend_host(call.context<Context>()),
                                          FriendSendJob{std::move(id), std::move(files), std::move(*friend_id),
                                                        std::string(trimmed)}));
}

Task<Result<nlohmann::json>> retry_friend_files_command(Call call, std::string id) {
    co_return as_answer(retry_friend_send(app_friend_host(call.context<Context>()), id));
}

Result<> cancel_friend_files_command(const Call& call, std::string id) {
    drops::cancel_transfer(call.context<Context>().drop_host->drops, id);
    return {};
}

// Both lists are always there for the windows; whatever else the service
// says passes unchanged.
Task<Result<nlohmann::json>> friend_files_command(Call call) {
    auto& ctx = call.context<Context>();
    auto answer = co_await sc::await_service_request(net::Method::get, ctx.core.service(), "/api/friend-files",
                                                     std::nullopt, std::nullopt);
    if (!answer) co_return answer;
    auto list = std::move(*answer);
    if (list.is_null()) list = nlohmann::json::object();
    if (!list.is_object()) co_return fail(std::string(sc::kProtocolError));
    for (const char* key : {"incoming", "outgoing"})
        if (!list.contains(key) || list[key].is_null()) list[key] = nlohmann::json::array();
    co_return list;
}

constexpr std::string_view kBadDeliveryId = "投递 ID 无效。";

void emit_changed(Context& ctx, const std::string& id, std::string_view status) {
    const auto host = ctx.drop_host;
    host->neighbours->emit("friend-file-changed", nlohmann::json{{"id", id}, {"status", status}});
}

// Whether a friend's device left the delivery's copy here: a folder, not a
// link or a file of that name.
Task<bool> holds_staged_copy(std::shared_ptr<drops::DropHost> host, std::string id) {
    // A landing cut short (a full disk) is taken up again by a second accept.
    const auto look = [inbox = host->inbox_root, id] { return holds_inbox_copy(inbox, id); };
    co_return co_await blocking(host->blocking, look);
}

// Accepting lands the copy a friend's device left here ("here"), brings
// storage's copy in the background ("cloud"), or leaves the files to the
// device that holds them ("elsewhere").
Task<Result<nlohmann::json>> accept_friend_file_command(Call call, std::string id, std::string from) {
    auto& ctx = call.context<Context>();
    if (!drops::valid_id(id)) co_return fail(std::string(kBadDeliveryId));
    auto host = app_friend_host(ctx);
    auto folder = co_await drops::pooled_downloads(host->drops);
    if (!folder) co_return fail(std::string(kNoDownloads));
    switch (co_await host->drops->neighbours->probe(*folder)) {
        case drops::DownloadsAccess::granted: break;
        case drops::DownloadsAccess::denied: co_return fail("downloads_denied");
        case drops::DownloadsAccess::waiting: co_return fail("downloads_waiting");
        case drops::DownloadsAccess::failed: co_return fail("downloads_failed");
    }
    // Whether the copy is staged here is looked at before the accept too:
    // once the service has the accept, its notice may land the copy first
    // (land_friend_file), and the files are here all the same.
    const bool staged_before = co_await holds_staged_copy(host->drops, id);
    auto answer = co_await host->neighbours->call(net::Method::post, "/api/friend-files/" + id + "/accept", std::nullopt);
    if (!answer) co_return fail(std::move(answer).error().text);
    auto downloads = read_downloads(*answer);
    std::string where = "elsewhere";
    const bool staged = staged_before || co_await holds_staged_copy(host->drops, id);
    if (staged) {
        // Of two landings only one finds the copy; the other lands nothing
        // and says nothing.
        auto landed = co_await land_staged_copy(host->drops, id);
        if (!landed) co_return std::unexpected(std::move(landed).error());
        if (!landed->empty()) drops::report_file_received(*host->drops, id, from, "", *landed);
        where = "here";
    } else if (!downloads.empty()) {
        where = "cloud";
        auto spawn = host->drops->spawn;
        spawn(download_friend_file(host, DownloadJob{id, std::move(from), std::move(downloads)}), "friend_download");
    }
    emit_changed(ctx, id, "accepted");
    co_return nlohmann::json(where);
}

Task<Result<>> decline_friend_file_command(Call call, std::string id) {
    auto& ctx = call.context<Context>();
    if (!drops::valid_id(id)) co_return fail(std::string(kBadDeliveryId));
    auto host = app_friend_host(ctx);
    auto answer = co_await host->neighbours->call(net::Method::post, "/api/friend-files/" + id + "/decline", std::nullopt);
    if (!answer) co_return fail(std::move(answer).error().text);
    // A copy a friend's device staged here goes with the declined delivery.
    auto copy = drops::delivery_folder(host->drops->inbox_root, id);
    co_await drops::discard_inbox_copy(host->drops, std::move(copy));
    emit_changed(ctx, id, "declined");
    co_return Result<>{};
}

using Handle = Arg<"handleText", std::string>;

// clang-format off
constexpr CommandSpec kRows[] = {
    as_task<&friends_command>("friends", Gate::signed_in_only, windows(w::kPetGameChat)),
    as_task<&friend_lookup_command, Handle>("friend_lookup", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&friend_request_command, Handle>("friend_request", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&friend_answer_command, Arg<"request", std::string>, Arg<"accept", bool>>(
        "friend_answer", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&friend_remove_command, Handle>("friend_remove", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&friend_block_command, Handle, Arg<"blocked", bool>>(
        "friend_block", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&send_friend_files_command, Arg<"files", std::vector<std::string>>, Arg<"handle", std::string>,
            Arg<"said", std::string>>("send_friend_files", Gate::signed_in_only, windows(w::kPetGameChat)),
    as_task<&retry_friend_files_command, Arg<"id", std::string>>(
        "retry_friend_files", Gate::signed_in_only, windows(w::kPetGameChat)),
    in_place<&cancel_friend_files_command, Arg<"id", std::string>>(
        "cancel_friend_files", Gate::signed_in_only, windows(w::kPetGameChat)),
    as_task<&friend_files_command>("friend_files", Gate::signed_in_only, windows(w::kPetGame)),
    as_task<&accept_friend_file_command, Arg<"id", std::string>, Arg<"from", std::string>>(
        "accept_friend_file", Gate::signed_in_only, windows(w::kPetGame)),
    as_task<&decline_friend_file_command, Arg<"id", std::string>>(
        "decline_friend_file", Gate::signed_in_only, windows(w::kPetGame)),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::friends
