#include "friends/send_flow.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <system_error>

#include "base/ids.h"
#include "base/runtime.h"
#include "drops/drops_api.h"
#include "friends/transfer.h"

namespace tulv::friends {
namespace {

using namespace asio::experimental::awaitable_operators;
using Kind = TransferEnd::Kind;

void warn(const FriendHost& host, std::string_view event, const nlohmann::json& data) {
    host.drops->neighbours->warn(event, data);
}

Task<void> withdraw(std::shared_ptr<FriendDelivery> delivery) {
    const auto id = delivery->delivery();
    if (!id) co_return;
    auto& host = delivery->host();
    auto answer = co_await host.neighbours->call(net::Method::post, "/api/friend-files/" + *id + "/cancel", std::nullopt);
    if (!answer) warn(host, "friend_file_withdraw_failed", {{"delivery", *id}, {"error", answer.error().text}});
}

Task<void> remove_staging(const FriendHost& host, std::filesystem::path staging) {
    const auto remove = [staging]() -> std::error_code {
        std::error_code ec;
        std::filesystem::remove_all(staging, ec);
        return ec;
    };
    const auto ec = co_await blocking(host.drops->blocking, remove);
    if (ec && ec != std::errc::no_such_file_or_directory)
        warn(host, "drop_work_cleanup_failed", {{"error", ec.message()}});
}

void announce(const FriendDelivery& delivery, const FriendSendJob& job) {
    const auto id = delivery.delivery();
    auto& host = delivery.host();
    if (!id) return;
    if (auto skipped = host.neighbours->announce(Announce{job.id, *id, job.said}))
        host.neighbours->info("friend_file_turn_skipped", {{"id", job.id}, {"reason", *skipped}});
}

Task<void> friend_send_flow(std::shared_ptr<FriendHost> host, FriendSendJob job,
                            std::shared_ptr<Cancellation> cancel) {
    const auto staging = host->drops->staging_root / job.id;
    auto delivery = std::make_shared<FriendDelivery>(host, job.id, delivery_names(job.files),
                                                     host->neighbours->owner());
    emit_friend_progress(*delivery, "link", 0, 0);
    auto raced = co_await (friend_transfer(job, delivery, staging, cancel) || until_raised(cancel));
    const TransferEnd end = raced.index() == 0 ? std::get<0>(std::move(raced)) : TransferEnd{Kind::cancelled, 0, {}};

    if (end.kind != Kind::delivered) {
        co_await cancel_unsent_session(delivery);
        co_await withdraw(delivery);
    }
    co_await remove_staging(*host, staging);
    drops::end_transfer(host->drops->drops, job.id);
    switch (end.kind) {
        case Kind::cancelled: emit_friend_progress(*delivery, "cancelled", 0, 0); break;
        case Kind::failed:
            warn(*host, "friend_file_send_failed", {{"id", job.id}, {"reason", end.reason}});
            if (host->kept) host->kept->keep(job);
            emit_friend_progress(*delivery, "failed", 0, 0, end.reason);
            break;
        case Kind::delivered:
            emit_friend_progress(*delivery, "delivered", end.total, end.total);
            announce(*delivery, job);
            break;
    }
}

}  // namespace

Result<std::string> start_friend_send(std::shared_ptr<FriendHost> host, FriendSendJob job) {
    if (job.files.empty()) return fail(std::string(drops::kNoFilesToSend));
    auto cancel = std::make_shared<Cancellation>();
    drops::track_transfer(host->drops->drops, job.id, cancel);
    auto id = job.id;
    auto spawn = host->drops->spawn;
    spawn(friend_send_flow(std::move(host), std::move(job), std::move(cancel)), "friend_send");
    return id;
}

Result<std::string> retry_friend_send(std::shared_ptr<FriendHost> host, std::string_view id) {
    auto job = host->kept ? host->kept->take(id) : std::nullopt;
    if (!job) return fail(std::string(kCannotRetry));
    job->id = new_uuid_v7_hex();
    return start_friend_send(std::move(host), std::move(*job));
}

}  // namespace tulv::friends
