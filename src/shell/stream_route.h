// The `stream` routes of the loopback media server as the core writes them:
// the request a route gets, the one-shot responder it answers through, and
// the caps that bound every answer of a route.
//
// Threads: a route is called on the media server's blocking pool and may
// block there, or hand its responder to any other thread or task and return
// at once; the responder may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/protocol_response.h"

namespace tulv::shell {

// One request of a route. `path` is the raw path after "/<token>/stream" as
// the page wrote it: percent escapes kept, query removed, always beginning
// with "/" (an empty path is "/"). `range` is the Range header, kept only when
// every byte of it is a tab or visible ASCII.
struct StreamRequest {
    std::string method;
    std::string path;
    std::optional<std::string> range;
};

// Answers one request once. Copies share the answer: the first call wins and
// later calls are ignored; when the last copy goes unanswered, the request is
// answered 500, so a route that loses its responder never leaves the page
// waiting.
class StreamResponder {
public:
    using Deliver = std::function<void(ProtocolResponse)>;

    // `deliver` runs at most once, on the thread that answers (or drops the
    // last copy); it must not block.
    explicit StreamResponder(Deliver deliver);

    void operator()(ProtocolResponse answer) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

inline constexpr std::uint64_t kMiB = 1024 * 1024;

// The most one route may answer. A partial (206) answer carries at most
// `part_bytes`, any other answer at most `whole_bytes`; a route that answers
// more gets a 500 in its place (never a cut body). A route that has not
// answered within `time_limit` gets a 504.
//
// With `whole_ranges` a file route answers every request whole instead: the
// file without a Range, the range asked with one, read and sent
// `part_bytes` at a time. The media player takes the first answer's length
// for the size of the whole file and ignores the total of "Content-Range",
// so a capped answer would end a long video early.
struct StreamCaps {
    std::uint64_t part_bytes = 8 * kMiB;
    std::uint64_t whole_bytes = 32 * kMiB;
    std::chrono::milliseconds time_limit = std::chrono::minutes(2);
    bool whole_ranges = false;
};

// Cached videos lie unencrypted on disk and go out whole, 8 MiB at a time.
// Sealed media is decrypted into memory, hence its smaller part; it answers
// a file up to 32 MiB whole when no range is asked, so short clips come in
// one answer.
inline constexpr StreamCaps kCachedVideoCaps{8 * kMiB, 32 * kMiB, std::chrono::minutes(2), true};
inline constexpr StreamCaps kSealedMediaCaps{4 * kMiB, 32 * kMiB};

using StreamRoute = std::function<void(StreamRequest, StreamResponder)>;

// Where a part hands its routes to the media server, by path prefix.
using RouteSink = std::function<void(std::string prefix, StreamRoute route, StreamCaps caps)>;

}  // namespace tulv::shell
