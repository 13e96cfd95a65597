// The loopback media server: WebKitGTK's media player takes no bytes from a
// custom URL scheme, so `stream` routes and the local files admitted to the
// asset scope are served over HTTP/1.1 on 127.0.0.1 at a port the system
// chooses. Every address carries a per-process random token (128 bits) as
// its first path segment, and a request whose token or Host header is wrong
// is refused: other local programs and pages cannot read the player's media.
// Single byte ranges as on the app scheme; "Access-Control-Allow-Origin"
// names the app origin only.
//
// Addresses: /<token>/stream/<route path>, /<token>/asset/<percent-encoded
// absolute path>. Routes and the asset scope may change from any thread;
// routes run on the server's own threads and may block.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"
#include "base/result.h"

namespace tulv::shell {

class MediaServer {
public:
    static Result<std::unique_ptr<MediaServer>> start();
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // Stops serving: no new connection is taken, the requests in flight are
    // aborted and waited for (a route that is running finishes first), and
    // the server's threads are joined. Idempotent; never from a route.
    void stop();

    // "http://127.0.0.1:<port>"
    std::string origin() const;
    std::string token() const;

    // A route answers every path that begins with `prefix` (after
    // "/stream/"); the longest matching prefix wins.
    void register_stream_route(std::string prefix, StreamRoute route);
    void allow_asset_file(std::string path);

    // One request, as the connection handler sees it (also for tests).
    ProtocolResponse answer(std::string_view method, std::string_view target, std::string_view host,
                            const std::optional<std::string>& range) const;

    struct Impl;

private:
    explicit MediaServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The content type of a media file by its first bytes, else its extension.
std::string_view media_content_type(std::string_view path, std::string_view head);

}  // namespace tulv::shell
