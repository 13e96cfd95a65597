// The drop server's request handling: the four routes of the LAN peer
// protocol, the receive sessions with their idle expiry, upload streaming
// into part files in the Downloads folder, landing and the windows' events
// (`drop-incoming`, `drop-received`, the `file_received` reaction).
//
// It reaches the rest of the program only through `DropHost`, which the
// application fills (`app_drop_host`) and tests and fuzzers fake. Every
// outcome is a response; nothing throws out of `drop_service`. Runs on the
// shared runtime, any number of requests at once; file work goes to the
// blocking pool.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "drops/drops.h"
#include "net/http_client.h"

namespace tulv::drops {

enum class BodyEvent { data, end, error, timeout, cancelled };

struct BodyRead {
    BodyEvent event = BodyEvent::end;
    // Valid until the next read.
    std::string_view bytes;
};

// The rest of a body read on the calling thread, which blocks: a large
// upload is read and written by one job of the blocking pool, with no trip
// through the runtime per piece.
class BlockingBody {
public:
    virtual ~BlockingBody() = default;
    // The next piece: `room` filled unless the body ends first, with at
    // most `limit` of silence before each chunk that arrives; a set `cancel`
    // ends the wait (cancelled) within a fraction of a second. After
    // anything but data the body is over.
    virtual BodyRead read(std::span<char> room, Clock::duration limit, const CancelFlag* cancel) = 0;
    // Around the reads, on the connection's own executor: the connection
    // stays out of the runtime's event loop between the two.
    virtual void begin_reads() {}
    virtual void end_reads() {}
};

// The request body as it arrives, piece by piece.
class BodySource {
public:
    virtual ~BodySource() = default;
    // The next piece, waiting at most `limit` for it; a set `cancel` ends the
    // wait (cancelled). After anything but data the body is over.
    virtual Task<BodyRead> read(Clock::duration limit, std::shared_ptr<CancelFlag> cancel) = 0;
    // The same body read on the calling thread, when its connection allows
    // it and nothing of it has been read yet; valid as long as this source.
    virtual BlockingBody* blocking() { return nullptr; }
};

struct DropRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::optional<std::string> authorization;
    std::optional<std::string> content_length;
    bool transfer_encoding = false;
    BodySource* body = nullptr;
};

struct DropResponse {
    unsigned status = 200;
    std::string body;  // JSON when not empty
};

enum class DownloadsAccess { granted, denied, waiting, failed };

struct DropLimits {
    Clock::duration prepare_chunk = std::chrono::seconds(10);
    Clock::duration upload_chunk = std::chrono::seconds(60);
    Clock::duration session_idle = std::chrono::seconds(60);
    Clock::duration expiry_check = std::chrono::seconds(5);
    Clock::duration progress_every = std::chrono::milliseconds(150);
    // A send whose sent counter stands still longer than this fails.
    Clock::duration upload_stall = std::chrono::seconds(90);
    // The cancel request after an accepted send ended unsuccessfully.
    Clock::duration cancel_request = std::chrono::seconds(3);
    // A wrong pass phrase asks the service again only when the record it was
    // checked against is older than this.
    Clock::duration refetch_after = std::chrono::seconds(3);
    // A friend delivery is taken only when the data folder's file system
    // keeps this much free after it.
    std::uint64_t inbox_reserve = std::uint64_t{1} << 30;
};

// At most this many uploads are read by a pool thread each at once: such a
// job holds its thread for the whole body, and the pool's few threads also
// serve the program's other file work. Further uploads at the same time go
// through the runtime, slower but leaving the pool free.
inline constexpr int kDirectUploads = 2;

struct DropHost {
    DropHost(Drops& d, Executor pool) : drops(d), blocking(std::move(pool)) {}
    Drops& drops;
    Executor blocking;
    // Uploads being read by a pool thread of their own.
    std::atomic<int> direct_uploads{0};
    DropLimits limits;
    // `work/drops`: one staging folder per send.
    std::filesystem::path staging_root;
    // `work/inbox`: friend deliveries received here.
    std::filesystem::path inbox_root;
    // Blocking (file I/O): called on the blocking pool.
    std::function<Result<std::string>()> device_id;
    std::function<Result<std::filesystem::path>()> downloads;
    // Not blocking.
    std::function<Result<std::string>()> current_key;
    std::function<Task<Result<nlohmann::json>>()> fetch_devices;
    // One account-service call of the current sign-in: its answer or its
    // failure's text.
    std::function<Task<Result<nlohmann::json>>(net::Method, std::string path, std::optional<nlohmann::json> body)>
        service;
    std::function<Task<DownloadsAccess>(std::filesystem::path)> probe;
    std::function<void(std::string_view event, const nlohmann::json& payload)> emit;
    std::function<void(const nlohmann::json& detail)> react;
    std::function<void(const std::filesystem::path&)> admit_picture;
    std::function<void(Task<void> task, std::string name)> spawn;
    // The outgoing HTTPS clients towards other devices (pinned).
    std::function<Result<std::shared_ptr<net::Client>>(net::ClientConfig)> make_client;
    // A warning of module app (the accept loop's).
    std::function<void(std::string_view event, const nlohmann::json& data)> warn;
};

Task<DropResponse> drop_service(std::shared_ptr<DropHost> host, DropRequest request);

// The record of the current sign-in: from memory unless forced or stale for
// another sign-in, else fetched and stored.
Task<Result<LanRecord>> refresh_lan_devices(std::shared_ptr<DropHost> host, bool force);

// Whether the bearer passes against the pass phrase of the current sign-in:
// checked against the record at hand, and against a freshly fetched one when
// the record at hand is older than `refetch_after`.
Task<bool> authorize_with_lan_secret(std::shared_ptr<DropHost> host,
                                     std::function<bool(const std::string& secret)> passes);

// Ends a session: removed from the table, its flag set; "cancelled" emitted
// for a drop, the staging folder discarded for a friend delivery.
void cancel_drop_session(std::shared_ptr<DropHost> host, const std::string& id);

// Announces landed files: one `drop-received` each (ids "<batch>-<i>"),
// then one `file_received` reaction when there was any.
void report_file_received(DropHost& host, std::string_view batch, std::string_view from, std::string_view platform,
                          const std::vector<ReceivedFile>& files);

nlohmann::json drop_incoming_payload(const IncomingSession& session, std::string_view id, std::string_view state);

}  // namespace tulv::drops
