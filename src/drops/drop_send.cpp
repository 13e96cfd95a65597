#include "drops/drop_send.h"

#include <sys/stat.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <cerrno>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/ids.h"
#include "base/json.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "drops/packing.h"
#include "drops/peer_client.h"
#include "drops/protocol.h"
#include "drops/zip_writer.h"

namespace tulv::drops {
namespace {

using namespace asio::experimental::awaitable_operators;

constexpr std::size_t kUploadReadPiece = 256 * 1024;

// What a session ended with: the total when done, else cancelled or a reason.
struct SendEnd {
    bool cancelled = false;
    std::optional<std::string> reason;
    std::uint64_t total = 0;
};

SendEnd send_failed_with(std::string reason) { return {false, std::move(reason), 0}; }

struct AcceptedSession {
    std::string base;
    std::string bearer;
    std::string session_id;
    std::shared_ptr<net::Client> client;
};

// One running send: shared by its task, its session and its uploads.
struct RunningSend {
    std::shared_ptr<DropHost> host;
    SendJob job;
    std::shared_ptr<CancelFlag> cancel;
    std::filesystem::path staging;
    std::atomic<std::uint64_t> sent{0};
    std::mutex mutex;
    std::optional<AcceptedSession> session;  // filled once the receiver accepted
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
    if (send.host->emit) send.host->emit("drop-progress", payload);
}

void warn_app(const DropHost& host, std::string_view event, nlohmann::json data) {
    if (host.warn) host.warn(event, data);
}

std::string query_encoded(std::string_view text) { return boost::urls::encode(text, boost::urls::unreserved_chars); }

// A transport failure's text without the request's address.
std::string text_without_address(const net::Failure& failure) {
    std::string text = failure.text;
    if (failure.url) {
        const auto address = net::redact_url(*failure.url);
        for (auto at = text.find(address); !address.empty() && at != std::string::npos; at = text.find(address))
            text.erase(at, address.size());
    }
    return text;
}

Result<std::uint64_t> size_on_disk(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(unreadable_errno(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

// The body of one upload: the file read in pieces, each counted as sent.
Result<net::BodySource> open_upload_body(const std::filesystem::path& path, std::shared_ptr<RunningSend> send) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) return fail(unreadable_errno(errno));
    std::shared_ptr<std::FILE> owned(file, [](std::FILE* f) { std::fclose(f); });
    return net::BodySource([owned, send](char* buffer, std::size_t capacity) -> Result<std::size_t> {
        const auto n = std::fread(buffer, 1, std::min(capacity, kUploadReadPiece), owned.get());
        if (n == 0 && std::ferror(owned.get())) return fail(unreadable_errno(errno));
        send->sent.fetch_add(n);
        return n;
    });
}

Task<std::optional<std::string>> upload_one_file(std::shared_ptr<RunningSend> send, AcceptedSession session, UploadItem item) {
    auto body = open_upload_body(item.path, send);
    if (!body) co_return body.error();
    auto request = net::build_request(session.client, net::Method::post,
                                      session.base + "/upload?sessionId=" + query_encoded(session.session_id) +
                                          "&fileId=" + query_encoded(item.file_id) + "&token=" + query_encoded(item.token));
    request.headers.emplace_back("Authorization", "Bearer " + session.bearer);
    request.streamed_body = std::move(*body);
    request.streamed_length = item.size;
    auto response = co_await session.client->execute(std::move(request));
    if (!response) co_return "upload: " + text_without_address(response.error());
    if (response->status() != 200) co_return "upload_http_" + std::to_string(response->status());
    co_return std::nullopt;
}

struct UploadQueue {
    std::mutex mutex;
    std::vector<UploadItem> items;
    std::size_t next = 0;
    std::optional<std::string> failure;  // the first one
};

struct UploadFailed : std::runtime_error {
    UploadFailed() : std::runtime_error("upload failed") {}
};

Task<void> upload_worker(std::shared_ptr<RunningSend> send, AcceptedSession session, std::shared_ptr<UploadQueue> queue) {
    for (;;) {
        UploadItem item;
        {
            std::lock_guard lock(queue->mutex);
            if (queue->failure || queue->next == queue->items.size()) co_return;
            item = queue->items[queue->next++];
        }
        auto failure = co_await upload_one_file(send, session, std::move(item));
        if (failure) {
            std::lock_guard lock(queue->mutex);
            if (!queue->failure) queue->failure = std::move(*failure);
            // Ends the other uploads of the send at once.
            throw UploadFailed();
        }
    }
}

// All uploads, at most three at a time; the first failure's reason.
Task<std::optional<std::string>> run_uploads(std::shared_ptr<RunningSend> send, AcceptedSession session,
                                             std::vector<UploadItem> items) {
    auto queue = std::make_shared<UploadQueue>();
    queue->items = std::move(items);
    static_assert(kUploadsAtOnce == 3);
    try {
        co_await (upload_worker(send, session, queue) && upload_worker(send, session, queue) &&
                  upload_worker(send, session, queue));
    } catch (const std::exception&) {
        std::lock_guard lock(queue->mutex);
        if (queue->failure) co_return queue->failure;
        throw;
    }
    co_return std::nullopt;
}

// Progress every tick, the first at once; "upload_stalled" when the counter
// stood still for longer than the limit.
Task<std::string> watch_progress(std::shared_ptr<RunningSend> send, std::uint64_t total) {
    std::uint64_t last = 0;
    auto last_change = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        const auto value = send->sent.load();
        if (value != last) {
            last = value;
            last_change = now;
        } else if (now - last_change > send->host->limits.upload_stall) {
            co_return "upload_stalled";
        }
        emit_progress(*send, "uploading", std::min(value, total), total);
        co_await sleep_for(send->host->limits.progress_every);
    }
}

Task<SendEnd> ask_and_upload(std::shared_ptr<RunningSend> send, const std::vector<SendFile>& files, std::uint64_t total,
                                const Peer& peer, const std::string& secret, std::string address) {
    auto& host = *send->host;
    auto client = pinned_client(host, peer.fingerprint, PinnedUse::transfer);
    if (!client) co_return send_failed_with(client.error());
    const std::string base = "https://" + address + "/tulv/v1";
    auto source = co_await blocking(host.blocking, host.device_id);
    if (!source) co_return send_failed_with(source.error());

    auto request = net::build_request(*client, net::Method::post, base + "/prepare-upload");
    request.headers.emplace_back("Authorization", "Bearer " + secret);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = offer_body(files, *source);
    auto response = co_await (*client)->execute(std::move(request));
    if (!response) co_return send_failed_with("prepare: " + text_without_address(response.error()));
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

    AcceptedSession session{base, secret, accepted->session_id, *client};
    {
        std::lock_guard lock(send->mutex);
        send->session = session;
    }
    auto plan = build_upload_plan(files, *accepted);
    if (!plan) co_return send_failed_with(plan.error());
    auto ended = co_await (run_uploads(send, session, std::move(*plan)) || watch_progress(send, total));
    if (ended.index() == 1) co_return send_failed_with(std::get<1>(std::move(ended)));
    if (auto failure = std::get<0>(std::move(ended))) co_return send_failed_with(std::move(*failure));
    co_return SendEnd{false, std::nullopt, total};
}

Task<SendEnd> drop_send_session(std::shared_ptr<RunningSend> send) {
    std::vector<SendFile> files;
    for (const auto& chosen : send->job.files) {
        auto collected = co_await collect_send_file(send->host, chosen, send->staging, send->cancel);
        if (std::holds_alternative<Cancelled>(collected)) co_return SendEnd{true, std::nullopt, 0};
        if (auto* reason = std::get_if<std::string>(&collected)) co_return send_failed_with(std::move(*reason));
        files.push_back(std::get<SendFile>(std::move(collected)));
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

Task<void> until_cancelled(std::shared_ptr<CancelFlag> cancel) {
    auto ticket = cancel->wake().listen(co_await asio::this_coro::executor);
    while (!cancel->is_set()) co_await ticket->wait(std::nullopt);
}

// Tells the receiver that an accepted send will not finish.
Task<void> send_cancel_request(const RunningSend& send, const AcceptedSession& session) {
    auto request = net::build_request(session.client, net::Method::post,
                                      session.base + "/cancel?sessionId=" + query_encoded(session.session_id));
    request.headers.emplace_back("Authorization", "Bearer " + session.bearer);
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(send.host->limits.cancel_request);
    auto response = co_await session.client->execute(std::move(request));
    if (!response) warn_app(*send.host, "drop_cancel_unsent", {{"id", send.job.id}});
}

void keep_for_retry(Drops& drops, SendJob job) {
    const auto guard = drops.lock();
    auto& retries = drops.fields(guard).retries;
    if (retries.size() >= kMaxRetries) retries.pop_front();
    retries.push_back(std::move(job));
}

Task<void> run_drop_send(std::shared_ptr<RunningSend> send) {
    emit_progress(*send, "preparing", 0, 0);
    auto raced = co_await (drop_send_session(send) || until_cancelled(send->cancel));
    SendEnd end = raced.index() == 0 ? std::get<0>(std::move(raced)) : SendEnd{true, std::nullopt, 0};

    const bool done = !end.cancelled && !end.reason;
    std::optional<AcceptedSession> session;
    {
        std::lock_guard lock(send->mutex);
        session = send->session;
    }
    if (!done && session) co_await send_cancel_request(*send, *session);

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
        send->host->drops.fields(guard).transfers.erase(send->job.id);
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
                                  std::shared_ptr<CancelFlag> cancel) {
    struct Found {
        bool folder = false;
        bool file = false;
    };
    const auto look = [&chosen]() -> Result<Found> {
        struct stat st {};
        if (::stat(chosen.c_str(), &st) != 0) return fail(unreadable_errno(errno));
        return Found{S_ISDIR(st.st_mode), S_ISREG(st.st_mode)};
    };
    auto kind = co_await blocking(host->blocking, look);
    if (!kind) co_return kind.error();
    const auto name = final_name(chosen);
    if (kind->folder) {
        const auto label = folder_label(chosen);
        const auto archive = staging / next_archive_file_name(label);
        const auto pack = [&]() -> PackOutcome {
            std::error_code ec;
            std::filesystem::create_directories(staging, ec);
            if (ec) return "unreadable: " + ec.message();
            return pack_folder_zip(chosen, label, archive, *cancel);
        };
        auto packed = co_await blocking(host->blocking, pack);
        if (std::holds_alternative<PackCancelled>(packed)) co_return Cancelled{};
        if (auto* reason = std::get_if<std::string>(&packed)) co_return std::move(*reason);
        const auto measure = [&archive] { return size_on_disk(archive); };
        auto size = co_await blocking(host->blocking, measure);
        if (!size) co_return size.error();
        co_return SendFile{archive, label + ".zip", *size};
    }
    if (!kind->file) co_return std::string(kNotAFile);
    const auto measure = [&chosen] { return size_on_disk(chosen); };
    auto size = co_await blocking(host->blocking, measure);
    if (!size) co_return size.error();
    co_return SendFile{chosen, name ? utf8::lossy(*name) : "folder", *size};
}

Result<std::string> start_drop_send(std::shared_ptr<DropHost> host, std::vector<std::string> files,
                                    std::string target) {
    if (!valid_id(target)) return fail(std::string(kBadTarget));
    if (files.empty()) return fail(std::string(kNoFilesToSend));
    auto send = std::make_shared<RunningSend>();
    send->host = host;
    send->job = SendJob{new_uuid_v7_hex(), std::move(files), std::move(target)};
    send->cancel = std::make_shared<CancelFlag>();
    send->staging = host->staging_root / send->job.id;
    {
        const auto guard = host->drops.lock();
        host->drops.fields(guard).transfers.emplace(send->job.id, send->cancel);
    }
    const auto id = send->job.id;
    host->spawn(run_drop_send(std::move(send)), "drop_send");
    return id;
}

Result<std::string> retry_drop_send(std::shared_ptr<DropHost> host, std::string_view id) {
    SendJob job;
    {
        const auto guard = host->drops.lock();
        auto& retries = host->drops.fields(guard).retries;
        const auto it = std::ranges::find(retries, id, &SendJob::id);
        if (it == retries.end()) return fail(std::string(kCannotRetry));
        job = std::move(*it);
        retries.erase(it);
    }
    return start_drop_send(std::move(host), std::move(job.files), std::move(job.target));
}

void cancel_transfer(Drops& drops, std::string_view id) {
    std::shared_ptr<CancelFlag> flag;
    {
        const auto guard = drops.lock();
        auto& transfers = drops.fields(guard).transfers;
        if (const auto it = transfers.find(std::string(id)); it != transfers.end()) flag = it->second;
    }
    if (flag) flag->set();
}

}  // namespace tulv::drops
