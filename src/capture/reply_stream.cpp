#include "capture/reply_stream.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/snapshot.h"
#include "base/ascii.h"
#include "net/gateway.h"
#include "net/hooks.h"

namespace tulv::capture {
namespace {

using shell::ProtocolResponse;

bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_stream_file(std::string_view file) {
    if (file == "index.m3u8" || file == "init.mp4") return true;
    constexpr std::string_view prefix = "part-";
    constexpr std::string_view suffix = ".m4s";
    return file.size() == prefix.size() + 5 + suffix.size() && file.starts_with(prefix) && file.ends_with(suffix) &&
           all_digits(file.substr(prefix.size(), 5));
}

ProtocolResponse refused(std::string_view text) { return shell::protocol_text_error(409, text); }

}  // namespace

Result<StreamPath> parse_stream_path(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    std::string_view parts[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const auto slash = path.find('/');
        if ((slash == std::string_view::npos) != (i == 2)) return fail(std::string(kBadStreamKey));
        parts[i] = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    const bool job_ok =
        parts[0].size() == 32 && std::ranges::all_of(parts[0], [](char c) { return ascii::hex_value(c) >= 0; });
    if (!job_ok || !all_digits(parts[1])) return fail(std::string(kBadStreamKey));
    if (!is_stream_file(parts[2])) return fail(std::string(kBadStreamFile));
    return StreamPath{parts[0], parts[1], parts[2]};
}

bool is_current_reply_stream(Guarded<app::AppSnapshot>& state, std::string_view key) {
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
    const auto started = context.now();
    const std::string key = std::string(parsed->job) + "/" + std::string(parsed->version);
    if (!is_current_reply_stream(context.state, key)) co_return refused(kReplyNotShown);

    const auto app = net::hooks::app();
    if (!app) co_return refused(net::gateway::kNoService);
    auto base = net::gateway::service_url(app->data_dir);
    if (!base) co_return refused(base.error());
    if (!*base) co_return refused(net::gateway::kNoService);
    auto saved = net::gateway::service_credentials(*app);
    if (!saved) co_return refused(saved.error());
    auto token = net::gateway::check_token(*saved);
    if (!token) co_return refused(token.error());

    const std::string file(parsed->file);
    auto fetch = net::gateway::service_get(app->service_http, **base + "/api/video/jobs/" + std::string(parsed->job) +
                                                                  "/stream/" + std::string(parsed->version) + "/" +
                                                                  file);
    net::gateway::set_bearer(fetch, std::move(*token));
    fetch.timeout = kSegmentTimeLimit;
    auto answer = co_await net::gateway::gateway_send(std::move(fetch));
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
        const std::chrono::duration<double, std::milli> elapsed = context.now() - started;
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
