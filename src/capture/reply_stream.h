// The reply stream: the pet's HLS player loads a video reply's playlist,
// initialisation segment and media segments through the `stream` protocol,
// and this route fetches each file from the account service on its behalf,
// only while that reply is the one the companion shows. Nothing is cached and
// no byte range is offered: each request fetches and answers one whole file.
// Every refusal is a 409 with its text; only a served file is logged.
//
// Threads: `serve_reply_stream` runs as a task on the shared runtime, one per
// request; the companion-state lock is taken only for short looks, never
// across a wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "base/async.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/result.h"
#include "capture/stream_path.h"
#include "log/logger.h"
#include "net/service_context.h"
#include "shell/protocol_response.h"
#include "shell/stream_route.h"

namespace tulv::core {
struct AppSnapshot;
}

namespace tulv::capture {

inline constexpr std::string_view kStreamReadOnly = "视频流仅支持读取。";
inline constexpr std::string_view kReplyNotShown = "视频回复已结束或被替换。";
inline constexpr std::string_view kReplyReplaced = "视频流已被替换。";
inline constexpr std::string_view kSegmentFailed = "视频分片传输失败。";
inline constexpr std::string_view kPlaybackStateBroken = "播放状态异常。";
inline constexpr std::size_t kPlaylistLimit = 131'072;
inline constexpr std::size_t kSegmentLimit = 33'554'432;
inline constexpr std::chrono::seconds kSegmentTimeLimit{20};

// The key names the playback's reply, and that reply is the current clip.
// A poisoned lock counts as not current.
bool is_current_reply_stream(Guarded<core::AppSnapshot>& state, std::string_view key);

struct ReplyStreamContext {
    Guarded<core::AppSnapshot>& state;
    log::Logger logger;
    // The account service the files come from; none: none is configured.
    net::ServiceHandle service;
    // The clock of the fetch's elapsed time in the log; it outlives the request.
    WaitClock& clock = steady_wait_clock();
};

// One request of the player.
Task<shell::ProtocolResponse> serve_reply_stream(ReplyStreamContext context, shell::StreamRequest request);

}  // namespace tulv::capture
