// The `stream` protocol's responder: the routes of the loopback media server
// by path prefix. "/poster/<id>" answers the pet's cached still frame,
// "/object/<id>" decrypted character media from the sealed cache; the
// capture, pin, film and chat-media paths answer 404 where only `sink` is
// given (the application's registration adds their routes), and every other
// path goes to the reply stream. The path is compared as it arrives (no percent-decoding,
// the query already removed by the server).
//
// Each request is a task on the runtime, its file work one job on the
// blocking pool; the media server's I/O threads only hand the request over.
// Every path answers exactly once (a lost responder answers 500 by itself).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/guarded.h"
#include "log/logger.h"
#include "net/service_slot.h"
#include "shell/stream_route.h"

namespace tulv::capture {
struct Context;
}
namespace tulv::core {
struct AppSnapshot;
}
namespace tulv::characters {
class SealedCache;
}

namespace tulv::capture {

inline constexpr std::string_view kReadOnly = "仅支持读取。";
inline constexpr std::string_view kBadPosterPath = "静帧地址无效。";
inline constexpr std::string_view kPosterMissing = "静帧尚未缓存。";
inline constexpr std::string_view kPosterInvalid = "静帧缓存无效。";
inline constexpr std::string_view kBadObjectPath = "素材地址无效。";
inline constexpr std::string_view kObjectReadFailed = "读取人物素材失败。";
// The copy of a screenshot or pin did not finish (no memory for it).
inline constexpr std::string_view kCaptureReadFailed = "capture read failed";
inline constexpr std::string_view kBadStreamPath = "视频流地址无效。";

struct MediaProtocolContext {
    characters::SealedCache& sealed;
    std::filesystem::path data_dir;
    Executor runtime;
    Executor blocking;
    // The companion state whose reply the reply stream serves; without it
    // every other path answers "视频流地址无效。".
    Guarded<core::AppSnapshot>* state = nullptr;
    std::optional<log::Logger> logger = std::nullopt;
    // The slot of the service the reply stream fetches from, read at each
    // request; none: no service is configured.
    const net::ServiceSlot* service = nullptr;
};

// Registers every route of the protocol through `sink`.
void register_media_routes(const shell::RouteSink& sink, MediaProtocolContext context);

// The screenshot tool's "/capture/" and "/pin/" routes (image_route.h).
void register_capture_routes(const shell::RouteSink& sink, capture::Context& ctx);

// The same on the application's shell (its media server), with the film
// window's routes (film/cache.h).
void register_media_routes(capture::Context& ctx);

}  // namespace tulv::capture
