// The drop server's request handling: the four routes of the LAN peer
// protocol, the receive sessions with their idle expiry, upload streaming
// into part files in the Downloads folder, landing and the windows' events
// (`drop-incoming`, `drop-received`, the `file_received` reaction).
//
// It reaches the rest of the program only through `DropHost` (drops_api.h),
// which the application fills (`app_drop_host`) and tests and fuzzers fake.
// Every outcome is a response; nothing throws out of `drop_service`. Runs on
// the shared runtime, any number of requests at once; file work goes to the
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
    // most `limit` of silence before each chunk that arrives; a raised `cancel`
    // ends the wait (cancelled) within a fraction of a second. After
    // anything but data the body is over.
    virtual BodyRead read(std::span<char> room, Clock::duration limit, const Cancellation* cancel) = 0;
    // Around the reads, on the connection's own executor: the connection
    // stays out of the runtime's event loop between the two.
    virtual void begin_reads() {}
    virtual void end_reads() {}
};

// The request body as it arrives, piece by piece.
class BodySource {
public:
    virtual ~BodySource() = default;
    // The next piece, waiting at most `limit` for it; a raised `cancel` ends the
    // wait (cancelled). After anything but data the body is over.
    virtual Task<BodyRead> read(Clock::duration limit, std::shared_ptr<Cancellation> cancel) = 0;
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

nlohmann::json drop_incoming_payload(const IncomingSession& session, std::string_view id, std::string_view state);

}  // namespace tulv::drops
