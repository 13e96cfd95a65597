#include "capture/reply_stream.h"

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "core/snapshot.h"
#include "net/gateway.h"
#include "net/service_context.h"

namespace tulv::capture {
namespace {

using shell::ProtocolResponse;

ProtocolResponse refused(std::string_view text) { return shell::protocol_text_error(409, text); }

}  // namespace

bool is_current_reply_stream(Guarded<core::AppSnapshot>& state, std::string_view key) {
    auto lock = state.lock();
    if (!lock) return false;
    const auto& snapshot = **lock;
    return snapshot.playback && snapshot.playback->reply && snapshot.playback->reply->stream == key &&
           snapshot.playback->reply->requestId == snapshot.clip.requestId;
}

Task<ProtocolResponse> serve_reply_stream(ReplyStreamContext context, shell::StreamRequest request) {
    // HEAD too: a proxy answer is a whole fetch, never headers alone.
    if (request.method != "GET") co_return refused(kStreamReadOnly);
    auto parsed = parse_stream_path(request.path);
    if (!parsed) co_return refused(parsed.error());
    const auto started = context.clock.now();
    const std::string key = std::string(parsed->job) + "/" + std::string(parsed->version);
    if (!is_current_reply_stream(context.state, key)) co_return refused(kReplyNotShown);

    const auto service = context.service;
    if (!service) co_return refused(net::gateway::kNoService);
    auto base = net::gateway::service_url(*service);
    if (!base) co_return refused(base.error());
    if (!*base) co_return refused(net::gateway::kNoService);
    auto saved = net::gateway::service_credentials(*service);
    if (!saved) co_return refused(saved.error());
    auto token = net::gateway::check_token(*saved);
    if (!token) co_return refused(token.error());

    const std::string file(parsed->file);
    auto fetch = net::gateway::service_get(service->service_http, **base + "/api/video/jobs/" +
                                                                      std::string(parsed->job) + "/stream/" +
                                                                      std::string(parsed->version) + "/" + file);
    net::gateway::set_bearer(fetch, std::move(*token));
    fetch.timeout = kSegmentTimeLimit;
    auto answer = co_await net::gateway::gateway_send(service, std::move(fetch));
    if (!answer) co_return refused(kSegmentFailed);
    if (answer->status() < 200 || answer->status() > 299) {
        co_return refused("视频流不可用（HTTP " + std::to_string(answer->status()) + "）。");
    }
    const bool playlist = file == "index.m3u8";
    auto body = co_await net::gateway::read_limited_body(*answer, playlist ? kPlaylistLimit : kSegmentLimit);
    if (!body) co_return refused(body.error());
    if (!is_current_reply_stream(context.state, key)) co_return refused(kReplyReplaced);
    {
        auto lock = context.state.lock();
        if (!lock) co_return refused(kPlaybackStateBroken);
        const std::chrono::duration<double, std::milli> elapsed = context.clock.now() - started;
        log::log_event(context.logger, log::LogModule::player, log::LogLevel::info, "reply_resource_received",
                       (*lock)->clip.requestId,
                       nlohmann::json{{"resource", file}, {"bytes", body->size()}, {"elapsedMs", elapsed.count()}});
    }
    // The playlist passes unchanged: its entries are relative, so the player
    // asks this route for every segment it names.
    co_return shell::protocol_response(
        200, {{"Content-Type", playlist ? "application/vnd.apple.mpegurl" : "video/mp4"}}, std::move(*body));
}

}  // namespace tulv::capture
