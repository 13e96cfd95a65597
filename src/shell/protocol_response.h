// Answers of the program's own URL schemes and of the loopback media server:
// one builder that stamps the common headers, the plain-text error answer,
// the parser of a single HTTP byte range and the range answers (206, 416),
// and the hook that adds byte ranges to the embedded front end's answers.
//
// Everything here is built in memory and keeps no state; any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tulv::shell {

struct HeaderPair {
    std::string name;
    std::string value;
    bool operator==(const HeaderPair&) const = default;
};

// Bytes an answer carries after its `body`, read a piece at a time while the
// peer takes them, so that a large file never lies whole in memory. `read`
// gives exactly `count` bytes from `offset` (counted from the tail's first
// byte) or the error the log sees; it blocks. Only the loopback media
// server sends tails.
struct BodyTail {
    std::uint64_t length = 0;
    std::uint64_t piece_bytes = 0;
    std::function<Result<std::string>(std::uint64_t offset, std::size_t count)> read;
};

struct ProtocolResponse {
    std::uint16_t status = 200;
    // Ordered; the same name may appear more than once.
    std::vector<HeaderPair> headers;
    std::string body;
    std::shared_ptr<const BodyTail> tail;

    // The value of the first header of that name (case-insensitive), if any.
    std::optional<std::string> header(std::string_view name) const;
    // Replaces every header of that name by one with this value, appended
    // where the first one stood (or at the end).
    void set_header(std::string_view name, std::string value);
};

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // inclusive
    bool operator==(const ByteRange&) const = default;
};

struct PartialMarker {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t total = 0;
};

// The origin that may read our answers from a page. Media answers name the
// app origin only: "*" would hand the player's media to any page the web
// view might show.
inline constexpr std::string_view kAllowedOrigin = "tulv://localhost";

// Common headers first ("Access-Control-Allow-Origin", "Cache-Control:
// no-store"), then the extra pairs in order, appended, never merged. A
// status or header that HTTP cannot carry gives an empty 200 answer.
ProtocolResponse protocol_response(std::uint16_t status, std::vector<HeaderPair> extra,
                                   std::string body);

// Plain-text error answer: "Content-Type: text/plain", the text as body.
ProtocolResponse protocol_text_error(std::uint16_t status, std::string_view text);

// One "bytes=" range resolved against `length`: forms a-b, a- and -n; lists,
// spaces, other units and ranges past the end give none. The end is clamped
// to the last byte.
std::optional<ByteRange> parse_range_header(std::string_view value, std::uint64_t length);

// 416 with "Content-Range: bytes */<length>" and an empty body.
ProtocolResponse range_not_satisfiable(std::uint64_t length);

// A whole (200) or partial (206) answer; the caller slices the body.
ProtocolResponse range_response(std::uint16_t status, std::string_view content_type,
                                std::optional<PartialMarker> partial, std::string body);

// The answer to a request with an optional Range header for a resource held
// whole in memory: 200, 206 with the slice, or 416.
ProtocolResponse answer_with_range(std::string_view content_type,
                                   const std::optional<std::string>& range, std::string body);

// Edits a 200 answer with a body in place for the request's Range header:
// sets "Accept-Ranges", and turns it into a 206 slice or a 416.
void web_asset_range_hook(const std::optional<std::string>& range, ProtocolResponse& answer);

// True when every byte is visible ASCII or a space (what a header value
// we act on may hold).
bool is_plain_visible_text(std::string_view value);

}  // namespace tulv::shell
