// How the loopback media server reads a request: the head's bytes parsed
// with the server's limits, the token checked before anything else, then the
// Host, the method and the address after the token. Pure functions, so the
// server's connections and the fuzzer run the same code; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"

namespace tulv::shell {

// A request head (request line and headers) longer than this is refused.
inline constexpr std::size_t kMediaHeadLimit = 8 * 1024;
// Media requests carry no body; a small one is read and ignored.
inline constexpr std::uint64_t kMediaBodyLimit = 64 * 1024;
inline constexpr std::string_view kMediaDenied = "拒绝访问。";

struct MediaRequestHead {
    std::string method;
    std::string target;
    std::string host;
    // Only a value of tabs and visible ASCII reaches a route.
    std::optional<std::string> range;
    std::uint64_t body_bytes = 0;
    bool keep_alive = true;
};

// Parses one head, from the request line to its empty line included.
Result<MediaRequestHead> parse_media_head(std::string_view bytes);

// True when the target's first path segment is the token (compared in
// constant time).
bool has_media_token(std::string_view target, std::string_view token);

struct MediaRefusal {
    std::uint16_t status;
    std::string_view text;
};
// A `stream` route's path, beginning with "/".
struct MediaStreamTarget {
    std::string path;
};
// A decoded absolute file path, still to be checked against the asset scope.
struct MediaAssetTarget {
    std::string path;
};
using MediaTarget = std::variant<MediaRefusal, MediaStreamTarget, MediaAssetTarget>;

// Where a request goes; `host` is the server's own "127.0.0.1:<port>".
MediaTarget resolve_media_target(const MediaRequestHead& head, std::string_view host, std::string_view token);

}  // namespace tulv::shell
