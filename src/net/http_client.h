// The program's outgoing HTTP: requests, replies with streamed bodies, the
// transport failures and the client configurations. `Client` is the interface
// the core sees; the real one (libcurl's multi interface driven by the Asio
// runtime, no thread per request) is built by `make_client` in the platform
// layer, and tests use a scripted fake. A client may be used from any task on
// any thread; a reply body is read by one task at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/async.h"
#include "base/result.h"

namespace tulv::net {

enum class Method { get, head, post, put, patch, delete_ };
std::string_view method_text(Method method);

// Header names compare without regard to ASCII case; order is kept.
using Headers = std::vector<std::pair<std::string, std::string>>;
const std::string* find_header(const Headers& headers, std::string_view name);
// Replaces every header of that name by one with the value, in place of the first.
void set_header(Headers& headers, std::string_view name, std::string value);
void remove_header(Headers& headers, std::string_view name);
// A value that may travel in a header: no CR, LF or NUL.
bool is_header_value(std::string_view value);
// Characters 32 to 126 or tab only.
bool is_visible_ascii(std::string_view value);

// What kind of transport failure a request met. A connect time-out is a
// connect failure that is also a time-out.
enum class TransportError { other, connect, timeout, send };

// What callers read of a transport failure beside its kind. Its text (the
// display text) names no URL beyond scheme, host, port and path.
struct TransportDetail {
    bool timed_out = false;
    bool cancelled = false;
    // The URL of the request that failed, when known (for the route failover);
    // never written into texts or logs as it stands.
    std::optional<std::string> url;
    bool operator==(const TransportDetail&) const = default;
};

using TransportFailure = Failure<TransportError, TransportDetail>;

inline bool is_connect(const TransportFailure& failure) { return failure.kind == TransportError::connect; }
inline bool is_timeout(const TransportFailure& failure) {
    return failure.timed_out || failure.kind == TransportError::timeout;
}

template <class T>
using Outcome = std::expected<T, TransportFailure>;

// The URL without user information, query or fragment; the text unchanged
// when it does not parse (callers then drop it).
std::string redact_url(std::string_view url);
// The text with every occurrence of the URL (and of its form without the
// query) replaced by its redacted form.
std::string scrub_url(std::string text, std::string_view url);

class Client;

// A request body that is produced while it is sent (uploads). It fills the
// buffer and gives the bytes written, 0 at the end, or an error text. Runs on
// the client's driver: it must not wait long.
using BodySource = std::function<Result<std::size_t>(char* buffer, std::size_t capacity)>;

struct Request {
    Method method = Method::get;
    std::string url;
    Headers headers;
    std::optional<std::string> body;
    BodySource streamed_body;
    std::optional<std::uint64_t> streamed_length;
    // The limit of the whole exchange, body included; replaces the client's.
    std::optional<std::chrono::milliseconds> timeout;
    // False: a redirect is answered as it is, whatever the client's
    // configuration (a caller that checks every hop itself).
    bool follow_redirects = true;
    // A failure met while the request was built; such a request is never sent.
    std::optional<std::string> build_error;
    std::shared_ptr<Client> client;
    // Opens the streamed body afresh from its start (a file read again), so
    // that the gateway may resend the request; without it a request with a
    // streamed body is sent once.
    std::function<BodySource()> reopen_body;

    // A streamed body is copied for a resend only when it can be reopened.
    bool can_copy() const { return !streamed_body || static_cast<bool>(reopen_body); }
};

// Before a copy of a request is sent: its streamed body from the start.
inline void renew_streamed_body(Request& request) {
    if (request.reopen_body) request.streamed_body = request.reopen_body();
}

// Whether the transport may send the request again by itself when a reused
// connection closes before any answer came: GET and HEAD only. A POST is
// never resent below its caller, not even one with an Idempotency-Key: the
// caller decides what an unanswered submission means (the video job client
// cancels it by that key and tells the player it was not retried), and a
// resend it cannot see would race that cancel. PUT, PATCH and DELETE are left
// to their callers as well: the service gives them no repeat guarantee.
bool may_resend_unanswered(const Request& request);

// One piece of a reply body, the end (nullopt), or a failure while reading.
using Chunk = Outcome<std::optional<std::string>>;

// What a whole-body read does with a body longer than its limit: with
// `fail` the body is refused (nullopt, the rest unread); with `cut` the first
// `limit` bytes are given and the rest is not read.
enum class Overflow { fail, cut };

class BodyStream {
public:
    virtual ~BodyStream() = default;
    virtual Task<Chunk> next() = 0;
    // The rest of the body at once, as `read_body` describes. `expected` is
    // the length the headers announce, if any: room for it is made once. The
    // default gathers the pieces of `next`; a transport may do better.
    virtual Task<Outcome<std::optional<std::string>>> read_all(std::size_t limit, Overflow overflow,
                                                               std::optional<std::size_t> expected);
};

// A body already held in memory.
std::shared_ptr<BodyStream> bytes_body(std::string bytes);

class Response {
public:
    Response() = default;
    Response(std::uint16_t status, std::string version, Headers headers, std::shared_ptr<BodyStream> body)
        : m_status(status), m_version(std::move(version)), m_headers(std::move(headers)), m_body(std::move(body)) {}

    std::uint16_t status() const { return m_status; }
    const std::string& version() const { return m_version; }
    const Headers& headers() const { return m_headers; }
    const std::string* header(std::string_view name) const { return find_header(m_headers, name); }

    // The next piece of the body; nullopt at its end.
    Task<Chunk> next_chunk();
    // The rest of the body (see `read_body`).
    Task<Outcome<std::optional<std::string>>> read_all(std::size_t limit, Overflow overflow);

private:
    std::uint16_t m_status = 0;
    std::string m_version;
    Headers m_headers;
    std::shared_ptr<BodyStream> m_body;
};

// Reads the body up to `limit` bytes. With `Overflow::fail` a longer body is
// an error (nullopt, the rest unread); with `Overflow::cut` the first `limit`
// bytes are given and the rest is not read.
Task<Outcome<std::optional<std::string>>> read_body(Response& response, std::size_t limit, Overflow overflow);

struct ClientConfig {
    std::optional<std::chrono::milliseconds> connect_timeout;
    // The wait for each piece of the answer. While a streamed request body
    // goes out it is paused: it counts from the body's last byte to the
    // answer's head.
    std::optional<std::chrono::milliseconds> read_timeout;
    std::optional<std::chrono::milliseconds> total_timeout;
    bool follow_redirects = true;
    Headers default_headers;
    // False: a fresh connection for every request (the route probe).
    bool reuse_connections = true;
    // The compiled-in root certificates instead of the system's.
    bool builtin_roots = true;
    // A client for one peer of our own: the only certificate accepted is the
    // one whose DER form has this SHA-256 (lower-case hex, compared exactly).
    // Chain, names and dates are not looked at; TLS 1.2 or 1.3 only; proxies
    // are off and no TLS session is resumed, so every handshake is checked.
    std::optional<std::string> pinned_fingerprint;
};

// The fixed configurations of the program's clients.
ClientConfig service_client_config();
ClientConfig stream_client_config();
ClientConfig transfer_client_config();
ClientConfig delivery_report_client_config();
ClientConfig probe_client_config();
// "Tulv-Distribution: direct", which every client but the transfer client sends.
Headers distribution_header();

class Client {
public:
    virtual ~Client() = default;
    // Sends the request and gives the reply once its status and headers have
    // arrived; the body follows through the reply. Honours the awaiting
    // task's cancellation: an aborted wait ends the transfer.
    virtual Task<Outcome<Response>> execute(Request request) = 0;
};

// The real client on libcurl (platform layer). One driver per io_context.
Result<std::shared_ptr<Client>> make_client(Executor executor, ClientConfig config);

// Builders: a request on the client; a URL that does not parse is kept as the
// build failure.
Request build_request(std::shared_ptr<Client> client, Method method, std::string url);

}  // namespace tulv::net
