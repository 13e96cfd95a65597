#include "drops/drop_service.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <expected>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>
#include <numeric>
#include <utility>
#include <variant>

#include "base/fd.h"
#include "base/record_json.h"
#include "base/runtime.h"
#include "drops/landing.h"
#include "drops/protocol.h"
#include "drops/receipt.h"

namespace tulv::drops {
namespace {

using namespace asio::experimental::awaitable_operators;

constexpr std::size_t kWriteBuffer = 262'144;

DropResponse status(unsigned code) { return DropResponse{code, {}}; }

// A JSON answer: one of the protocol's records, in its declared order.
template <class T>
DropResponse json_response(unsigned code, const T& value) {
    return DropResponse{code, record::write_json(value)};
}

DropResponse reason_response(unsigned code, std::string_view reason) {
    return json_response(code, Refusal{std::string(reason)});
}

std::pair<std::string_view, std::string_view> split_target(std::string_view target) {
    const auto q = target.find('?');
    if (q == std::string_view::npos) return {target, {}};
    return {target.substr(0, q), target.substr(q + 1)};
}

std::string query_value(const std::map<std::string, std::string>& query, const char* key) {
    const auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
}

void emit_incoming(DropHost& host, const nlohmann::json& payload) { host.neighbours->emit("drop-incoming", payload); }

Task<bool> authorize_lan_request(std::shared_ptr<DropHost> host, std::optional<std::string> bearer) {
    if (!bearer) co_return false;
    const auto passes = [bearer = *bearer](const std::string& secret) { return constant_time_eq(secret, bearer); };
    co_return co_await authorize_with_lan_secret(host, passes);
}

// Upload and cancel of a friend delivery's session may present the token the
// session was opened with.
bool session_delivery_bearer(DropHost& host, const std::string& session_id, const std::optional<std::string>& bearer) {
    if (session_id.empty() || !bearer) return false;
    const auto guard = host.drops.lock();
    auto& sessions = guard->sessions;
    const auto it = sessions.find(session_id);
    return it != sessions.end() && it->second.delivery && constant_time_eq(it->second.delivery->delivery_token, *bearer);
}

// Prepare's body: whole, at most 4 MiB, each piece within the limit; or the
// status the peer is answered with.
Task<std::expected<std::string, unsigned>> read_offer_body(std::shared_ptr<DropHost> host, BodySource* body) {
    std::string buffer;
    if (!body) co_return buffer;
    for (;;) {
        const auto piece = co_await body->read(host->limits.prepare_chunk, nullptr);
        switch (piece.event) {
            case BodyEvent::end: co_return buffer;
            case BodyEvent::timeout: co_return std::unexpected(408u);
            case BodyEvent::error:
            case BodyEvent::cancelled: co_return std::unexpected(400u);
            case BodyEvent::data:
                if (buffer.size() + piece.bytes.size() > kOfferBodyLimit) co_return std::unexpected(413u);
                buffer.append(piece.bytes);
        }
    }
}

Task<void> session_expiry(std::shared_ptr<DropHost> host, std::string id) {
    for (;;) {
        co_await sleep_for(host->limits.expiry_check);
        bool idle = false;
        {
            const auto guard = host->drops.lock();
            auto& sessions = guard->sessions;
            const auto it = sessions.find(id);
            if (it == sessions.end()) co_return;
            const bool uploading = std::ranges::any_of(
                it->second.files, [](const IncomingFile& f) { return f.state == FileState::uploading; });
            idle = !uploading && Clock::now() - it->second.active_at > host->limits.session_idle;
        }
        if (idle) {
            cancel_drop_session(host, id);
            co_return;
        }
    }
}

Task<DropResponse> open_session(std::shared_ptr<DropHost> host, Offer offer, IncomingSession session,
                                std::string session_id);

Task<DropResponse> prepare(std::shared_ptr<DropHost> host, DropRequest request) {
    auto bearer = bearer_token(request.authorization);
    if (!bearer) co_return status(401);
    auto read = co_await read_offer_body(host, request.body);
    if (!read) co_return status(read.error());
    auto offer = parse_offer(*read);
    if (!offer || !check_offer(*offer)) co_return status(400);
    const std::string session_id = random_hex_id();
    IncomingSession session;
    if (offer->delivery) {
        auto staged = co_await stage_delivery(host, *offer, *bearer, session_id);
        if (!staged) co_return status(staging_status(staged.error().kind));
        session.delivery = std::move(*staged);
        co_return co_await open_session(host, std::move(*offer), std::move(session), session_id);
    }
    if (!co_await authorize_lan_request(host, bearer)) co_return status(401);
    auto folder = co_await pooled_downloads(host);
    if (!folder) co_return status(500);
    switch (co_await host->neighbours->probe(*folder)) {
        case DownloadsAccess::granted: break;
        case DownloadsAccess::denied: co_return reason_response(403, "downloads_denied");
        case DownloadsAccess::waiting: co_return reason_response(423, "downloads_waiting");
        case DownloadsAccess::failed: co_return status(507);
    }
    const auto find_sender = [&](const LanRecord& record) {
        const auto peer = std::ranges::find(record.peers, offer->source, &Peer::id);
        if (peer == record.peers.end()) return false;
        session.from = peer->name;
        session.platform = peer->platform;
        return true;
    };
    auto record = co_await refresh_lan_devices(host, false);
    if (!record || !find_sender(*record)) {
        auto fresh = co_await refresh_lan_devices(host, true);
        if (!fresh) co_return status(503);
        find_sender(*fresh);
    }
    co_return co_await open_session(host, std::move(*offer), std::move(session), session_id);
}

// The session's files with their upload tokens, into the table.
Task<DropResponse> open_session(std::shared_ptr<DropHost> host, Offer offer, IncomingSession session,
                                std::string session_id) {
    Accepted accepted{session_id, {}};
    for (auto& offered : offer.files) {
        IncomingFile file{offered.id, random_hex_id(), std::move(offered.name), offered.size, 0, FileState::waiting};
        accepted.files[file.id] = file.token;
        session.files.push_back(std::move(file));
    }
    session.active_at = session.reported_at = Clock::now();
    const auto payload = drop_incoming_payload(session, session_id, "receiving");
    const auto staging = session.delivery ? std::optional(session.delivery->staging_folder) : std::nullopt;
    bool full = false;
    {
        const auto guard = host->drops.lock();
        auto& sessions = guard->sessions;
        full = sessions.size() >= kMaxSessions;
        if (!full) sessions.insert_or_assign(session_id, std::move(session));
    }
    if (full) {
        if (staging) co_await discard_inbox_copy(host, *staging);
        co_return status(429);
    }
    // A friend's delivery arrives unseen; the windows hear of it from the
    // service once it is here.
    if (!staging) emit_incoming(*host, payload);
    host->spawn(session_expiry(host, session_id), "drop-session-expiry");
    co_return json_response(200, accepted);
}

struct Claim {
    std::size_t index = 0;
    std::string name;
    std::uint64_t size = 0;
    std::shared_ptr<Cancellation> cancel;
    // A friend delivery's staging folder; else the file goes to Downloads.
    std::optional<std::filesystem::path> folder;
};

std::expected<Claim, unsigned> claim_file(DropHost& host, const std::string& session_id, const std::string& file_id,
                                          const std::string& token, std::uint64_t length) {
    const auto guard = host.drops.lock();
    auto& sessions = guard->sessions;
    const auto it = sessions.find(session_id);
    if (it == sessions.end()) return std::unexpected(403u);
    auto& files = it->second.files;
    const auto file = std::ranges::find(files, file_id, &IncomingFile::id);
    if (file == files.end() || !constant_time_eq(file->token, token)) return std::unexpected(403u);
    if (file->state != FileState::waiting) return std::unexpected(409u);
    if (length != file->size) return std::unexpected(400u);
    file->state = FileState::uploading;
    it->second.active_at = Clock::now();
    const auto& delivery = it->second.delivery;
    return Claim{static_cast<std::size_t>(file - files.begin()), file->name, file->size, it->second.cancel,
                 delivery ? std::optional(delivery->staging_folder) : std::nullopt};
}

void record_progress(DropHost& host, const std::string& session_id, std::size_t index, std::uint64_t written) {
    std::optional<nlohmann::json> payload;
    {
        const auto guard = host.drops.lock();
        auto& sessions = guard->sessions;
        const auto it = sessions.find(session_id);
        if (it == sessions.end()) return;
        auto& session = it->second;
        session.files[index].written = written;
        const auto now = Clock::now();
        session.active_at = now;
        if (!session.delivery && now - session.reported_at >= host.limits.progress_every) {
            session.reported_at = now;
            payload = drop_incoming_payload(session, session_id, "receiving");
        }
    }
    if (payload) emit_incoming(host, *payload);
}

// What a piece of an upload's body means: none to go on (data within the
// size, or the end at exactly the size), else the status of the failure.
std::optional<unsigned> piece_failure(const BodyRead& piece, std::uint64_t written, std::uint64_t size) {
    switch (piece.event) {
        case BodyEvent::cancelled: return 403u;
        case BodyEvent::timeout: return 408u;
        case BodyEvent::error: return 400u;
        case BodyEvent::end: return written == size ? std::nullopt : std::optional(400u);
        case BodyEvent::data: return written + piece.bytes.size() > size ? std::optional(400u) : std::nullopt;
    }
    return 400u;
}

// The body into the part file on this thread (the blocking pool), piece by
// piece, the count of bytes written kept in `written` for the progress tick.
std::optional<unsigned> receive_blocking(BlockingBody& body, int fd, const Claim& claim, Clock::duration limit,
                                         std::atomic<std::uint64_t>& written) {
    std::vector<char> room(kWriteBuffer);
    std::uint64_t count = 0;
    for (;;) {
        const auto piece = body.read(room, limit, claim.cancel.get());
        if (const auto failure = piece_failure(piece, count, claim.size)) return failure;
        if (piece.event == BodyEvent::end) return std::nullopt;
        if (!write_all(fd, {piece.bytes.data(), piece.bytes.size()})) return 507u;
        count += piece.bytes.size();
        written.store(count);
    }
}

// Progress of a body read by the pool, as the tick finds it. An abort of
// the upload (the program stopping) cannot reach the pool's job, which
// would wait out its piece deadline on a quiet peer; it is passed on
// through the cancel flag the job looks at, unless the job has ended.
Task<void> tick_progress(std::shared_ptr<DropHost> host, std::string session_id, std::size_t index,
                         const std::atomic<std::uint64_t>& written, const std::atomic<bool>& ended,
                         std::shared_ptr<Cancellation> cancel) {
    try {
        for (;;) {
            co_await sleep_for(host->limits.progress_every);
            record_progress(*host, session_id, index, written.load());
        }
    } catch (...) {
        if (!ended.load()) cancel->raise();
        throw;
    }
}

// The body's connection out of the runtime's event loop while the pool's
// job reads it, back in however the wait for the job ends.
class ReadsOutsideTheLoop {
public:
    explicit ReadsOutsideTheLoop(BlockingBody& body) : m_body(body) { m_body.begin_reads(); }
    ReadsOutsideTheLoop(const ReadsOutsideTheLoop&) = delete;
    ReadsOutsideTheLoop& operator=(const ReadsOutsideTheLoop&) = delete;
    ~ReadsOutsideTheLoop() { m_body.end_reads(); }

private:
    BlockingBody& m_body;
};

// Takes one of the places for an upload read by a pool thread of its own,
// when one is free.
class DirectPlace {
public:
    explicit DirectPlace(std::atomic<int>& taken) : m_taken(taken), m_held(taken.fetch_add(1) < kDirectUploads) {
        if (!m_held) m_taken.fetch_sub(1);
    }
    DirectPlace(const DirectPlace&) = delete;
    DirectPlace& operator=(const DirectPlace&) = delete;
    ~DirectPlace() { release(); }
    explicit operator bool() const { return m_held; }
    void release() {
        if (std::exchange(m_held, false)) m_taken.fetch_sub(1);
    }

private:
    std::atomic<int>& m_taken;
    bool m_held;
};

// The body read through the runtime piece by piece (a stream that cannot be
// read by a thread of its own), each 256 KiB written by the pool.
Task<std::optional<unsigned>> receive_async(std::shared_ptr<DropHost> host, const std::string& session_id,
                                            const Claim& claim, BodySource* body, int fd) {
    std::string buffer;
    buffer.reserve(kWriteBuffer);
    const auto write_out = [&] { return write_all(fd, buffer).has_value(); };
    const auto flush = [&]() -> Task<bool> {
        if (buffer.empty()) co_return true;
        const bool wrote = co_await blocking(host->blocking, write_out);
        buffer.clear();
        co_return wrote;
    };
    std::uint64_t written = 0;
    for (;;) {
        BodyRead piece;
        if (body) piece = co_await body->read(host->limits.upload_chunk, claim.cancel);
        if (const auto failure = piece_failure(piece, written, claim.size)) co_return failure;
        if (piece.event == BodyEvent::end) {
            if (!co_await flush()) co_return 507u;
            co_return std::nullopt;
        }
        buffer.append(piece.bytes);
        written += piece.bytes.size();
        if (buffer.size() >= kWriteBuffer && !co_await flush()) co_return 507u;
        record_progress(*host, session_id, claim.index, written);
    }
}

// Steps of one upload from the part file to the landed file: the status of
// a failure, or the final path.
Task<std::expected<std::filesystem::path, unsigned>> stream_upload(std::shared_ptr<DropHost> host,
                                                                    std::string session_id, Claim claim,
                                                                    BodySource* body) {
    const auto destination = [&claim, &host]() -> Result<std::filesystem::path> {
        if (claim.folder) return *claim.folder;
        return host->neighbours->downloads();
    };
    auto folder = co_await blocking(host->blocking, destination);
    if (!folder) co_return std::unexpected(500u);
    const auto part = part_file_path(*folder, session_id, claim.index);
    const auto open_part = [&]() -> Result<int> {
        std::error_code ec;
        std::filesystem::create_directories(*folder, ec);
        if (ec) return fail(ec.message());
        return create_part_file(part);
    };
    auto opened = co_await blocking(host->blocking, open_part);
    if (!opened) co_return std::unexpected(500u);
    auto file = std::make_shared<const UniqueFd>(*opened);
    const auto unlink_part = [&] { ::unlink(part.c_str()); };
    const auto remove_part = [&]() -> Task<void> {
        file.reset();
        co_await blocking(host->blocking, unlink_part);
    };
    std::optional<unsigned> failure;
    // Asked only with a place in hand: a body handed over for blocking
    // reads is no longer read through the parser.
    DirectPlace place(host->direct_uploads);
    BlockingBody* direct = place && body ? body->blocking() : nullptr;
    if (!direct) place.release();
    if (direct) {
        // One job reads and writes the whole body: no hand-off between the
        // runtime's threads for every TLS record.
        if (!claim.cancel) claim.cancel = std::make_shared<Cancellation>();
        std::atomic<std::uint64_t> written{0};
        std::atomic<bool> job_done{false};
        const auto receive = [&] {
            auto outcome = receive_blocking(*direct, file->get(), claim, host->limits.upload_chunk, written);
            job_done.store(true);
            return outcome;
        };
        const ReadsOutsideTheLoop outside(*direct);
        auto receive_op = blocking(host->blocking, receive);
        auto tick_op = tick_progress(host, session_id, claim.index, written, job_done, claim.cancel);
        auto ended = co_await (std::move(receive_op) || std::move(tick_op));
        failure = std::get<0>(ended);
        record_progress(*host, session_id, claim.index, written.load());
    } else {
        failure = co_await receive_async(host, session_id, claim, body, file->get());
    }
    if (failure) {
        co_await remove_part();
        co_return std::unexpected(*failure);
    }
    file.reset();
    const auto land = [&] { return land_received_file(part, *folder, claim.name); };
    auto landed = co_await blocking(host->blocking, land);
    if (!landed) {
        co_await remove_part();
        co_return std::unexpected(land_status(landed.error().kind));
    }
    co_return std::move(*landed);
}

struct Completion {
    IncomingSession session;
    bool complete = false;
};

std::optional<Completion> record_outcome(DropHost& host, const std::string& session_id, const Claim& claim,
                                         const std::filesystem::path* landed) {
    const auto guard = host.drops.lock();
    auto& sessions = guard->sessions;
    const auto it = sessions.find(session_id);
    if (it == sessions.end()) return std::nullopt;
    auto& session = it->second;
    session.files[claim.index].state = landed ? FileState::landed : FileState::failed;
    session.active_at = Clock::now();
    if (landed) session.landed_files.push_back(ReceivedFile{claim.name, *landed, claim.size});
    const bool all_done = std::ranges::all_of(session.files, [](const IncomingFile& f) {
        return f.state == FileState::landed || f.state == FileState::failed;
    });
    if (!all_done) return Completion{};
    Completion done{std::move(session), true};
    sessions.erase(it);
    return done;
}

Task<DropResponse> upload(std::shared_ptr<DropHost> host, DropRequest request,
                          std::map<std::string, std::string> query) {
    const std::string session_id = query_value(query, "sessionId");
    const std::string file_id = query_value(query, "fileId");
    const std::string token = query_value(query, "token");
    if (session_id.empty() || file_id.empty() || token.empty()) co_return status(400);
    if (request.transfer_encoding || !request.content_length) co_return status(411);
    const auto length = parse_content_length(*request.content_length);
    if (!length) co_return status(411);
    auto claimed = claim_file(*host, session_id, file_id, token, *length);
    if (!claimed) co_return status(claimed.error());
    const Claim claim = std::move(*claimed);
    auto outcome = co_await stream_upload(host, session_id, claim, request.body);
    const auto* landed = outcome ? &*outcome : nullptr;
    auto completion = record_outcome(*host, session_id, claim, landed);
    std::optional<unsigned> ended;
    if (completion && completion->complete && completion->session.delivery) {
        ended = co_await complete_delivery(host, std::move(completion->session));
    } else if (completion && completion->complete) {
        const auto& session = completion->session;
        const bool all = session.landed_files.size() == session.files.size();
        emit_incoming(*host, drop_incoming_payload(session, session_id, all ? "done" : "failed"));
        report_file_received(*host, session_id, session.from, session.platform, session.landed_files);
    }
    if (!landed) co_return status(outcome.error());
    co_return status(ended.value_or(200));
}

Task<DropResponse> cancel(std::shared_ptr<DropHost> host, std::map<std::string, std::string> query) {
    const std::string session_id = query_value(query, "sessionId");
    if (session_id.empty()) co_return status(400);
    {
        const auto guard = host->drops.lock();
        if (!guard->sessions.contains(session_id)) co_return status(403);
    }
    cancel_drop_session(host, session_id);
    co_return status(200);
}

Task<DropResponse> info(std::shared_ptr<DropHost> host) {
    auto id = co_await pooled_device_id(host);
    if (!id) co_return status(500);
    co_return json_response(200, PeerInfo{std::move(*id)});
}

}  // namespace

nlohmann::json drop_incoming_payload(const IncomingSession& session, std::string_view id, std::string_view state) {
    std::uint64_t sent = 0;
    std::uint64_t total = 0;
    for (const auto& file : session.files) {
        sent += file.written;
        total += file.size;
    }
    return nlohmann::json{{"count", session.files.size()},
                          {"from", session.from},
                          {"id", id},
                          {"platform", session.platform},
                          {"sent", sent},
                          {"state", state},
                          {"total", total}};
}

Task<bool> authorize_with_lan_secret(std::shared_ptr<DropHost> host,
                                     std::function<bool(const std::string& secret)> passes) {
    auto key = host->neighbours->current_key();
    if (!key) co_return false;
    if (auto record = cached_lan_record(host->drops, *key)) {
        if (passes(record->secret)) co_return true;
        if (Clock::now() - record->fetched_at < host->limits.refetch_after) co_return false;
    }
    auto fresh = co_await refresh_lan_devices(host, true);
    co_return fresh && passes(fresh->secret);
}

Task<Result<LanRecord>> refresh_lan_devices(std::shared_ptr<DropHost> host, bool force) {
    auto key = host->neighbours->current_key();
    if (!key) co_return std::unexpected(std::move(key).error());
    if (!force) {
        if (auto record = cached_lan_record(host->drops, *key)) co_return std::move(*record);
    }
    auto answer = co_await host->neighbours->fetch_devices();
    if (!answer) co_return std::unexpected(std::move(answer).error());
    auto record = parse_lan_devices(*key, *answer, Clock::now());
    if (!record) co_return std::unexpected(std::move(record).error());
    store_lan_record(host->drops, *record);
    co_return std::move(*record);
}

void cancel_drop_session(std::shared_ptr<DropHost> host_ptr, const std::string& id) {
    DropHost& host = *host_ptr;
    std::optional<IncomingSession> session;
    {
        const auto guard = host.drops.lock();
        auto& sessions = guard->sessions;
        const auto it = sessions.find(id);
        if (it == sessions.end()) return;
        session = std::move(it->second);
        sessions.erase(it);
    }
    session->cancel->raise();
    if (session->delivery) {
        host.spawn(discard_inbox_copy(host_ptr, session->delivery->staging_folder), "friend-file-discard");
        return;
    }
    emit_incoming(host, drop_incoming_payload(*session, id, "cancelled"));
}

void report_file_received(DropHost& host, std::string_view batch, std::string_view from, std::string_view platform,
                          const std::vector<ReceivedFile>& files) {
    nlohmann::json detail = nlohmann::json::array();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        host.drops.remember_received(file.path);
        const bool image = is_image_name(file.name);
        if (image) host.neighbours->admit_picture(file.path);
        const std::string name = file.path.filename().string();
        host.neighbours->emit("drop-received", nlohmann::json{{"from", from},
                                                  {"id", std::string(batch) + "-" + std::to_string(i)},
                                                  {"image", image},
                                                  {"name", name},
                                                  {"path", file.path.string()},
                                                  {"platform", platform},
                                                  {"size", file.size}});
        detail.push_back(nlohmann::json{{"image", is_image_name(name)}, {"name", name}, {"path", file.path.string()}});
    }
    if (!files.empty()) host.neighbours->react(nlohmann::json{{"files", detail}});
}

Task<DropResponse> drop_service(std::shared_ptr<DropHost> host, DropRequest request) {
    const auto [path, query_text] = split_target(request.target);
    if (path == kInfoPath) {
        if (request.method != "GET") co_return status(405);
        co_return co_await info(host);
    }
    if (path != kPreparePath && path != kUploadPath && path != kCancelPath) co_return status(404);
    if (request.method != "POST") co_return status(405);
    if (path == kPreparePath) co_return co_await prepare(host, std::move(request));
    auto query = parse_query(query_text);
    // Upload and cancel: the session's own delivery token, else the
    // own-device pass phrase.
    const auto bearer = bearer_token(request.authorization);
    bool authorised = session_delivery_bearer(*host, query_value(query, "sessionId"), bearer);
    // Awaited on its own: GCC 12 fails on a co_await inside `&&`.
    if (!authorised) authorised = co_await authorize_lan_request(host, bearer);
    if (!authorised) co_return status(401);
    if (path == kCancelPath) co_return co_await cancel(host, std::move(query));
    co_return co_await upload(host, std::move(request), std::move(query));
}

}  // namespace tulv::drops
