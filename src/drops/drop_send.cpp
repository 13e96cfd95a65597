#include "drops/drop_send.h"

#include <sys/stat.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/guarded.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "drops/packing.h"
#include "drops/peer_client.h"
#include "drops/protocol.h"
#include "drops/zip_writer.h"
#include "net/upload_loop.h"

namespace tulv::drops {
namespace {

using namespace asio::experimental::awaitable_operators;

// What a session ended with: the total when done, else cancelled or a reason.
struct SendEnd {
    bool cancelled = false;
    std::optional<std::string> reason;
    std::uint64_t total = 0;
};

SendEnd send_failed_with(std::string reason) { return {false, std::move(reason), 0}; }

// One running send: shared by its task, its session and its uploads.
struct RunningSend {
    std::shared_ptr<DropHost> host;
    SendJob job;
    std::shared_ptr<Cancellation> cancel;
    std::filesystem::path staging;
    net::SentCounter sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    Guarded<std::optional<PeerSession>> session;  // filled once the receiver accepted
};

void emit_progress(const RunningSend& send, std::string_view state, std::uint64_t sent, std::uint64_t total,
                   const std::optional<std::string>& reason = std::nullopt) {
    auto names = nlohmann::json::array();
    for (const auto& file : send.job.files)
        if (auto name = final_name(file)) names.push_back(utf8::lossy(*name));
    nlohmann::json payload{{"count", send.job.files.size()},
                           {"id", send.job.id},
                           {"names", std::move(names)},
                           {"reason", reason ? nlohmann::json(*reason) : nlohmann::json(nullptr)},
                           {"sent", sent},
                           {"state", state},
                           {"target", send.job.target},
                           {"total", total}};
    send.host->neighbours->emit("drop-progress", payload);
}

void warn_app(const DropHost& host, std::string_view event, nlohmann::json data) {
    host.neighbours->warn(event, data);
}

Result<std::uint64_t> size_on_disk(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(unreadable_errno(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

Task<SendEnd> ask_and_upload(std::shared_ptr<RunningSend> send, const std::vector<SendFile>& files, std::uint64_t total,
                                const Peer& peer, const std::string& secret, std::string address) {
    auto& host = *send->host;
    auto client = pinned_client(host, peer.fingerprint, PinnedUse::transfer);
    if (!client) co_return send_failed_with(client.error());
    const std::string base = "https://" + address + "/tulv/v1";
    auto source = co_await pooled_device_id(send->host);
    if (!source) co_return send_failed_with(source.error());

    auto request = net::build_request(*client, net::Method::post, base + "/prepare-upload");
    request.headers.emplace_back("Authorization", "Bearer " + secret);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = offer_body(files, *source);
    auto response = co_await (*client)->execute(std::move(request));
    if (!response) co_return send_failed_with("prepare: " + net::text_without_address(response.error()));
    const auto status = response->status();
    if (status != 200) {
        std::optional<std::string> body;
        if (status == 423 || status == 403) {
            auto read = co_await response->read_all(kRefusalBodyLimit, net::Overflow::fail);
            if (read && *read) body = std::move(**read);
        }
        co_return send_failed_with(prepare_refusal(status, body));
    }
    auto read = co_await response->read_all(kAcceptedBodyLimit, net::Overflow::fail);
    const auto accepted = read && *read ? parse_accepted(**read) : std::nullopt;
    if (!accepted) co_return send_failed_with(std::string(kProtocolError));

    PeerSession session{base, secret, accepted->session_id, *client};
    *send->session.lock_ignoring_poison() = session;
    auto plan = build_upload_plan(files, *accepted);
    if (!plan) co_return send_failed_with(plan.error());
    net::UploadLoop loop;
    loop.count = plan->size();
    loop.upload = [session, items = std::move(*plan), sent = send->sent](std::size_t i) {
        return upload_one_file(session, items[i], sent);
    };
    loop.sent = send->sent;
    loop.tick = host.limits.progress_every;
    loop.stall = host.limits.upload_stall;
    loop.progress = [send, total](std::uint64_t sent) {
        emit_progress(*send, "uploading", std::min(sent, total), total);
    };
    auto failure = co_await net::run_upload_loop(std::move(loop));
    if (failure) co_return send_failed_with(std::move(*failure));
    co_return SendEnd{false, std::nullopt, total};
}

Task<SendEnd> drop_send_session(std::shared_ptr<RunningSend> send) {
    std::vector<SendFile> files;
    for (const auto& chosen : send->job.files) {
        auto collected = co_await collect_send_file(send->host, chosen, send->staging, send->cancel);
        if (!collected && collected.error().kind == SendError::cancelled) co_return SendEnd{true, std::nullopt, 0};
        if (!collected) co_return send_failed_with(std::move(collected).error().text);
        files.push_back(std::move(*collected));
    }
    std::uint64_t total = 0;
    for (const auto& file : files) total += file.size;
    emit_progress(*send, "preparing", 0, total);

    auto record = co_await refresh_lan_devices(send->host, true);
    if (!record) co_return send_failed_with(record.error());
    const auto peer = std::ranges::find(record->peers, send->job.target, &Peer::id);
    if (peer == record->peers.end()) co_return send_failed_with("offline");
    auto address = co_await probe_peer(send->host, *peer);
    if (!address) co_return send_failed_with("offline");
    co_return co_await ask_and_upload(send, files, total, *peer, record->secret, std::move(*address));
}

// Tells the receiver that an accepted send will not finish.
Task<void> send_cancel_request(const RunningSend& send, const PeerSession& session) {
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(send.host->limits.cancel_request);
    if (!co_await send_session_cancel(session, limit)) warn_app(*send.host, "drop_cancel_unsent", {{"id", send.job.id}});
}

void keep_for_retry(Drops& drops, SendJob job) {
    const auto guard = drops.lock();
    auto& retries = guard->retries;
    if (retries.size() >= kMaxRetries) retries.pop_front();
    retries.push_back(std::move(job));
}

std::optional<PeerSession> accepted_session(RunningSend& send) {
    return *send.session.lock_ignoring_poison();
}

// The player's cancel reaches the receiver while the uploads are still open:
// it ends its session as cancelled, not as bodies cut short (which a fast
// receiver would see first once the uploads were dropped).
Task<void> cancel_when_asked(std::shared_ptr<RunningSend> send) {
    co_await until_raised(send->cancel);
    if (auto session = accepted_session(*send)) co_await send_cancel_request(*send, *session);
}

Task<void> run_drop_send(std::shared_ptr<RunningSend> send) {
    emit_progress(*send, "preparing", 0, 0);
    auto raced = co_await (drop_send_session(send) || cancel_when_asked(send));
    const bool told = raced.index() == 1;
    SendEnd end = told ? SendEnd{true, std::nullopt, 0} : std::get<0>(std::move(raced));
    // The receiver, told first, may refuse the rest of an upload: the send
    // still ends as the player's cancel.
    if (send->cancel->is_raised()) end = SendEnd{true, std::nullopt, 0};

    const bool done = !end.cancelled && !end.reason;
    const auto session = accepted_session(*send);
    if (!done && !told && session) co_await send_cancel_request(*send, *session);

    // Lambdas are named before an await: GCC 12 destroys a temporary's
    // captures twice when it lives inside the co_await expression.
    const auto remove_staging = [staging = send->staging]() -> std::error_code {
        std::error_code ec;
        std::filesystem::remove_all(staging, ec);
        return ec;
    };
    auto removed = co_await blocking(send->host->blocking, remove_staging);
    if (removed && removed != std::errc::no_such_file_or_directory)
        warn_app(*send->host, "drop_work_cleanup_failed", {{"error", removed.message()}});
    {
        const auto guard = send->host->drops.lock();
        guard->transfers.erase(send->job.id);
    }
    if (end.cancelled) {
        emit_progress(*send, "cancelled", 0, 0);
    } else if (done) {
        emit_progress(*send, "done", end.total, end.total);
    } else {
        warn_app(*send->host, "drop_send_failed", {{"id", send->job.id}, {"reason", *end.reason}});
        keep_for_retry(send->host->drops, send->job);
        emit_progress(*send, "failed", 0, 0, end.reason);
    }
}

}  // namespace

Task<Collected> collect_send_file(std::shared_ptr<DropHost> host, std::string chosen, std::filesystem::path staging,
                                  std::shared_ptr<Cancellation> cancel) {
    struct Found {
        bool folder = false;
        bool file = false;
    };
    const auto not_sendable = [](std::string reason) { return fail(SendError::failed, std::move(reason)); };
    const auto look = [&chosen]() -> Result<Found> {
        struct stat st {};
        if (::stat(chosen.c_str(), &st) != 0) return fail(unreadable_errno(errno));
        return Found{S_ISDIR(st.st_mode), S_ISREG(st.st_mode)};
    };
    auto kind = co_await blocking(host->blocking, look);
    if (!kind) co_return not_sendable(kind.error());
    const auto name = final_name(chosen);
    if (kind->folder) {
        const auto label = folder_label(chosen);
        const auto archive = staging / next_archive_file_name(label);
        const auto pack = [&]() -> PackOutcome {
            std::error_code ec;
            std::filesystem::create_directories(staging, ec);
            if (ec) return fail(SendError::failed, "unreadable: " + ec.message());
            return pack_folder_zip(chosen, label, archive, *cancel);
        };
        auto packed = co_await blocking(host->blocking, pack);
        if (!packed) co_return std::unexpected(std::move(packed).error());
        const auto measure = [&archive] { return size_on_disk(archive); };
        auto size = co_await blocking(host->blocking, measure);
        if (!size) co_return not_sendable(size.error());
        co_return SendFile{archive, label + ".zip", *size};
    }
    if (!kind->file) co_return not_sendable(std::string(kNotAFile));
    const auto measure = [&chosen] { return size_on_disk(chosen); };
    auto size = co_await blocking(host->blocking, measure);
    if (!size) co_return not_sendable(size.error());
    co_return SendFile{chosen, name ? utf8::lossy(*name) : "folder", *size};
}

Result<std::string> start_drop_send(std::shared_ptr<DropHost> host, std::vector<std::string> files,
                                    std::string target) {
    if (!valid_id(target)) return fail(std::string(kBadTarget));
    if (files.empty()) return fail(std::string(kNoFilesToSend));
    auto send = std::make_shared<RunningSend>();
    send->host = host;
    send->job = SendJob{new_uuid_v7_hex(), std::move(files), std::move(target)};
    send->cancel = std::make_shared<Cancellation>();
    send->staging = host->staging_root / send->job.id;
    {
        const auto guard = host->drops.lock();
        guard->transfers.emplace(send->job.id, send->cancel);
    }
    const auto id = send->job.id;
    host->spawn(run_drop_send(std::move(send)), "drop_send");
    return id;
}

Result<std::string> retry_drop_send(std::shared_ptr<DropHost> host, std::string_view id) {
    SendJob job;
    {
        const auto guard = host->drops.lock();
        auto& retries = guard->retries;
        const auto it = std::ranges::find(retries, id, &SendJob::id);
        if (it == retries.end()) return fail(std::string(kCannotRetry));
        job = std::move(*it);
        retries.erase(it);
    }
    return start_drop_send(std::move(host), std::move(job.files), std::move(job.target));
}

void cancel_transfer(Drops& drops, std::string_view id) {
    std::shared_ptr<Cancellation> flag;
    {
        const auto guard = drops.lock();
        auto& transfers = guard->transfers;
        if (const auto it = transfers.find(std::string(id)); it != transfers.end()) flag = it->second;
    }
    if (flag) flag->raise();
}

void track_transfer(Drops& drops, std::string id, std::shared_ptr<Cancellation> cancel) {
    const auto guard = drops.lock();
    guard->transfers.insert_or_assign(std::move(id), std::move(cancel));
}

void end_transfer(Drops& drops, std::string_view id) {
    const auto guard = drops.lock();
    guard->transfers.erase(std::string(id));
}

}  // namespace tulv::drops
