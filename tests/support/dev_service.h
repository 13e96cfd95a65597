// The development account service: a small HTTP/1.1 server on loopback that
// speaks the account service's API for tests and for running the program
// without the hosted service. It checks the signature headers with the
// build's signing key, answers `/health` and `/api/routes`, and can be
// scripted per test: statuses, error codes, delays, streamed (event-stream)
// bodies, broken or oversized bodies, `x-tulv-time`, `x-trace-id`. Endpoints
// are a table of handlers keyed by method and path, which later features grow.
// Large objects (storage) live in files of the service's own temporary
// folder, taken in and sent out in pieces, never whole in memory. It runs on
// its own thread; every method may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "base/result.h"

#include "dev_service_store.h"

namespace tulv::testing {

class DevMedia;

struct DevRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    std::string query;
    net::Headers headers;
    std::string body;
    // The body of a request to a route set with `route_to_file`, in a file of
    // `DevService::files()` (and `body` empty). A handler that keeps it
    // renames it; what is left there goes once the answer is made.
    std::filesystem::path body_file;
    // The bearer token of a request that passed the signature check.
    std::optional<std::string> token;

    const std::string* header(std::string_view name) const { return net::find_header(headers, name); }
    // The checked token of a signed request; where the service checks no
    // signatures, the bearer header as it stands. Empty text without one.
    std::string bearer() const;
    // The body as JSON; a discarded value when it is not JSON.
    nlohmann::json json_body() const;
};

// One look at a live body: bytes to send now (maybe none), or its end.
struct DevLivePoll {
    std::string piece;
    bool ended = false;
};

struct DevReply {
    unsigned status = 200;
    net::Headers headers;
    std::string body;
    // Waits before the status line is sent.
    std::chrono::milliseconds delay{0};
    // A streamed body: each piece is sent after its delay, chunked.
    std::vector<std::pair<std::chrono::milliseconds, std::string>> chunks;
    // A broken body: the full length is announced, only this many bytes are
    // sent, then the connection closes.
    std::optional<std::size_t> cut_after;
    // Closes the connection without any answer.
    bool hang_up = false;
    // A body produced while it is sent (a live event stream), chunked:
    // polled every 20 ms until it ends or the peer goes away.
    std::function<DevLivePoll()> live;
    // A body sent from this file in pieces instead of `body`, as long as the
    // file is when the answer goes out.
    std::filesystem::path file;

    static DevReply json(unsigned status, const nlohmann::json& value);
    static DevReply error(unsigned status, std::string_view code);
    static DevReply text(unsigned status, std::string body, std::string content_type = "text/plain");
};

using DevHandler = std::function<DevReply(const DevRequest&)>;

class DevService {
public:
    struct Options {
        std::uint16_t port = 0;  // 0: any free port
        std::filesystem::path data_dir;
        bool check_signatures = true;
    };

    static Result<std::unique_ptr<DevService>> start(Options options);
    ~DevService();
    DevService(const DevService&) = delete;
    DevService& operator=(const DevService&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>"
    std::string url() const;

    // Sets the handler of a method and path; a "*" inside a path stands for
    // one segment, a final "*" for any rest ("/api/devices/*/apps*"); the
    // pattern with the most literal characters matched wins. Later settings
    // of the same pattern win.
    void route(std::string method, std::string path, DevHandler handler);
    // The same for requests whose bodies may be larger than memory should
    // hold: the body is written to `DevRequest::body_file` as it arrives.
    void route_to_file(std::string method, std::string path, DevHandler handler);
    // Queues one reply for the next request of that method and path, served
    // before the handler (after the signature check).
    void script(std::string method, std::string path, DevReply reply);

    // The answer of GET /api/routes: the JSON value of its "routes" member.
    void set_route_list(const nlohmann::json& routes);
    // Seconds the service's clock is ahead of the local clock.
    void set_clock_offset(std::int64_t seconds);
    std::int64_t service_time() const;
    // Bearer tokens that open a session; empty: any token does.
    void set_valid_tokens(std::vector<std::string> tokens);

    // The persistent state kept in `Options::data_dir` (memory only without).
    DevStore& store();
    // What each player saved, kept in the store (dev_service_store.h).
    DevPlayers& players();
    // The objects of `GET /media/{objectId}` (dev_service_media.h).
    DevMedia& media();
    // The service's own temporary folder, removed when the service stops.
    const std::filesystem::path& files() const;

    std::vector<DevRequest> requests() const;
    std::size_t count(std::string_view method, std::string_view path) const;
    void clear_requests();

    struct Impl;

private:
    explicit DevService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The signature the service expects (its own computation of the recipe).
// A query or form body, "+" as a space and escapes decoded; the last of a
// repeated key wins. Nothing when it does not parse.
std::optional<std::map<std::string, std::string>> dev_read_form(std::string_view text);

std::string dev_signature(std::string_view method, std::string_view path, std::string_view query,
                          std::string_view time, std::string_view token);

}  // namespace tulv::testing
