// The loopback media server: WebKitGTK's media player takes no bytes from a
// custom URL scheme, so `stream` routes and the local files admitted to the
// asset scope are served over HTTP/1.1 on 127.0.0.1 at a port the system
// chooses. Every address carries a per-process random token (128 bits) as
// its first path segment, and a request whose token or Host header is wrong
// is refused: other local programs and pages cannot read the player's media.
// Single byte ranges as on the app scheme; "Access-Control-Allow-Origin"
// names the app origin only.
//
// Addresses: /<token>/stream<route path>, /<token>/asset/<percent-encoded
// absolute path>.
//
// Outside the player's own pages any local program may connect: a
// connection has a few seconds for its first request head, and the token is
// checked before anything else is done for it. Connections are capped per
// server; at the cap the oldest connection that has not shown the token yet
// is closed for a new one, so idle strangers cannot crowd out the player.
// Connections that would take the process's last descriptors are refused
// (os/descriptors.h).
//
// Threads: two I/O threads run the connections and only parse, route and
// write; every route call and every file read runs on the server's own
// blocking pool, and a route may answer later from any thread. No answer is
// larger than its route's caps. Routes and the asset scope may change from
// any thread. `stop` (and the destructor) may be called from any thread
// except a route's.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "shell/stream_route.h"
#include "base/result.h"

namespace tulv::shell {

// Open connections per server; the media player opens a few per page.
inline constexpr std::size_t kMediaMaxConnections = 128;
// How long a new connection has for its first request head: the media player
// sends it at once, an idle stranger only holds a descriptor.
inline constexpr std::chrono::milliseconds kMediaFirstRequestLimit{3000};

class MediaServer {
public:
    static Result<std::unique_ptr<MediaServer>> start(std::chrono::milliseconds first_request_limit = kMediaFirstRequestLimit);
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string origin() const;
    std::string token() const;

    // A route answers every stream path (raw, beginning with "/") that
    // begins with `prefix`; the longest matching prefix wins.
    void register_stream_route(std::string prefix, StreamRoute route, StreamCaps caps);
    void allow_asset_file(std::string path);

    // Stops accepting, ends every connection (an answer still owed is
    // dropped when it comes), and joins the server's threads. Idempotent.
    void stop();

    // Connections that are open now.
    std::size_t open_connections() const;

    struct Impl;

private:
    explicit MediaServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The content type of a media file by its first bytes, else its extension.
std::string_view media_content_type(std::string_view path, std::string_view head);

}  // namespace tulv::shell
