#include "film/cache.h"

#include <algorithm>
#include <expected>
#include <system_error>

#include "film/context.h"
#include "core/core.h"
#include "base/atomic_write.h"
#include "base/ids.h"
#include "base/runtime.h"
#include "characters/cached_video.h"
#include "film/film.h"
#include "net/download.h"
#include "net/gateway.h"
#include "net/service_context.h"

namespace tulv::film {
namespace {

namespace fs = std::filesystem;
using shell::ProtocolResponse;
using shell::StreamRequest;
using shell::StreamResponder;

// Chunks of the body are gathered to this size before one write on the
// blocking pool, so a long video costs few pool hops.
constexpr std::size_t kWriteBatch = 1024 * 1024;
// The transport follows no redirect: each hop is checked here.
constexpr int kVideoRedirects = 10;

ProtocolResponse refused(std::string_view text) { return shell::protocol_text_error(409, text); }

// A regular file of at least one byte; a link or an empty file is missing.
bool is_present(const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error || !fs::is_regular_file(status)) return false;
    const auto size = fs::file_size(path, error);
    return !error && size > 0;
}

struct ServiceCall {
    net::ServiceHandle service;
    std::string url;
    std::string token;
};

// Why a service request could not be made: the route table (unreadable, or
// no service in it) or the sign-in. A picture tells the page which of the
// two it was by its status; a video download only by the sentence.
enum class CallError { signed_out, no_service };

// The address and token of a service request, or what is missing.
KindedResult<ServiceCall, CallError> service_call(film::Context& ctx, const std::string& service_path) {
    auto service = ctx.core.service();
    if (!service) return fail(CallError::no_service, std::string(net::gateway::kNoService));
    auto base = net::gateway::service_url(*service);
    if (!base) return fail(CallError::no_service, std::move(base).error());
    if (!*base) return fail(CallError::no_service, std::string(net::gateway::kNoService));
    auto saved = net::gateway::service_credentials(*service);
    if (!saved) return fail(CallError::signed_out, std::move(saved).error());
    auto token = net::gateway::check_token(*saved);
    if (!token) return fail(CallError::signed_out, std::move(token).error());
    return ServiceCall{std::move(service), **base + service_path, std::move(*token)};
}

net::Request service_request(const ServiceCall& call, std::chrono::seconds limit) {
    auto request = net::gateway::service_get(call.service->service_http, call.url);
    net::gateway::set_bearer(request, call.token);
    request.timeout = limit;
    return request;
}

Task<net::Outcome<net::Response>> send_get(ServiceCall call, std::chrono::seconds limit) {
    auto request = service_request(call, limit);
    co_return co_await net::gateway::gateway_send(std::move(call.service), std::move(request));
}

// The video's temporary, as a download's target.
class VideoFile final : public net::BodyFile {
public:
    explicit VideoFile(AtomicFile file) : m_file(std::move(file)) {}
    Result<> write(std::string_view bytes) override { return m_file.write(bytes); }
    Result<> commit() { return m_file.commit(); }

private:
    AtomicFile m_file;
};

// The words for each way the video's download fails; the file's own
// failures come with theirs.
std::string failure_text(const net::DownloadFailure& failure) {
    switch (failure.kind) {
        case net::DownloadError::unreachable:
        case net::DownloadError::bad_redirect:
        case net::DownloadError::too_many_redirects: return std::string(kVideoSendFailed);
        case net::DownloadError::refused: return "视频不可用（HTTP " + std::to_string(failure.status) + "）。";
        case net::DownloadError::not_opened: return failure.text;
        case net::DownloadError::broken: return std::string(kVideoBroken);
        case net::DownloadError::too_large: return std::string(kVideoTooLarge);
        case net::DownloadError::not_written: break;
    }
    return std::string(kVideoNotWritten);
}

// Downloads the video into `target`, which appears only by the final rename.
Task<Result<>> download(film::Context& ctx, fs::path target, std::string service_path, std::string key) {
    if (!film_is_showing(ctx, key)) co_return fail(std::string(kFilmPutAway));
    auto call = service_call(ctx, service_path);
    if (!call) co_return fail(call.error().text);
    const auto pool = ctx.runtime.blocking_executor();
    net::DownloadPlan plan;
    plan.request = service_request(*call, kVideoTimeLimit);
    plan.rules.send = [service = call->service](net::Request request) {
        return net::gateway::gateway_send(service, std::move(request));
    };
    plan.rules.max_redirects = kVideoRedirects;
    plan.limit = ctx.film.video_limit;
    plan.pool = pool;
    plan.batch = kWriteBatch;
    plan.open = [&target]() -> Result<std::unique_ptr<net::BodyFile>> {
        if (!target.has_parent_path()) return fail(std::string(kNoCacheFolder));
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (error) return fail(std::string(kCacheFolderFailed));
        auto file = AtomicFile::create(target);
        if (!file) return fail(std::string(kVideoNotSaved));
        return std::make_unique<VideoFile>(std::move(*file));
    };
    auto done = co_await net::download_to_file(std::move(plan));
    // A failed or put-away download drops its temporary with the file.
    if (!done) co_return fail(failure_text(done.error()));
    if (done->received == 0 || !film_is_showing(ctx, key)) co_return fail(std::string(kFilmPutAway));
    auto commit = [&done] { return static_cast<VideoFile&>(*done->file).commit(); };
    auto committed = co_await blocking(pool, commit);
    if (!committed) co_return fail(std::string(kVideoNotFinished));
    auto prune = [&target] { prune_film_cache(target.parent_path(), target); };
    co_await blocking(pool, prune);
    co_return Result<>{};
}

bool has_mp4_extension(const fs::path& path) { return path.extension() == ".mp4"; }

using Fetch = Task<ProtocolResponse> (*)(film::Context&, StreamRequest, std::string id);

Task<ProtocolResponse> moment_video(film::Context& ctx, StreamRequest request, std::string id) {
    return fetch_film_video(ctx, std::move(request), id, "/api/films/" + id + "/video", id);
}
Task<ProtocolResponse> chat_video(film::Context& ctx, StreamRequest request, std::string id) {
    return fetch_film_video(ctx, std::move(request), "chat-" + id, "/api/chat-media/" + id + "/video",
                            std::string(kChatMediaKey) + id);
}
Task<ProtocolResponse> moment_cover(film::Context& ctx, StreamRequest, std::string id) {
    return fetch_film_image(ctx, "/api/films/" + id + "/cover");
}
Task<ProtocolResponse> chat_image(film::Context& ctx, StreamRequest, std::string id) {
    return fetch_film_image(ctx, "/api/chat-media/" + id + "/image");
}
Task<ProtocolResponse> chat_cover(film::Context& ctx, StreamRequest, std::string id) {
    return fetch_film_image(ctx, "/api/chat-media/" + id + "/cover");
}

struct FilmRoute {
    std::string_view prefix;
    std::string_view read_only;
    std::string_view bad_id;
    Fetch fetch;
};

constexpr FilmRoute kRoutes[] = {
    {"/film/", "时光仅支持读取。", "时光地址无效。", &moment_video},
    {"/film-cover/", "封面仅支持读取。", "封面地址无效。", &moment_cover},
    {"/chat-media-image/", "照片仅支持读取。", "照片地址无效。", &chat_image},
    {"/chat-media-cover/", "封面仅支持读取。", "封面地址无效。", &chat_cover},
    {"/chat-media-video/", "视频仅支持读取。", "视频地址无效。", &chat_video},
};

Task<void> serve_route(film::Context* ctx, const FilmRoute* route, StreamRequest request, StreamResponder done) {
    if (request.method != "GET") co_return done(shell::protocol_text_error(405, route->read_only));
    const std::string id = request.path.substr(route->prefix.size());
    if (!is_uuid_v7_hex(id)) co_return done(shell::protocol_text_error(400, route->bad_id));
    auto answer = co_await route->fetch(*ctx, std::move(request), id);
    done(std::move(answer));
}

}  // namespace

fs::path film_cache_folder(const fs::path& data_dir) { return data_dir / "work" / "cache" / "film"; }

std::vector<fs::path> cached_films_oldest_first(const fs::path& folder, const fs::path& fresh) {
    struct Entry {
        fs::path path;
        fs::file_time_type written;
    };
    std::vector<Entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto& path = it->path();
        if (path == fresh || !has_mp4_extension(path)) continue;
        std::error_code time_error;
        auto written = fs::last_write_time(path, time_error);
        // Unreadable: as old as can be, so it goes first.
        if (time_error) written = fs::file_time_type::min();
        entries.push_back({path, written});
    }
    std::ranges::stable_sort(entries, {}, &Entry::written);
    std::vector<fs::path> out;
    for (auto& entry : entries) out.push_back(std::move(entry.path));
    return out;
}

void prune_film_cache(const fs::path& folder, const fs::path& fresh) {
    const auto films = cached_films_oldest_first(folder, fresh);
    if (films.size() <= kKeptOthers) return;
    for (std::size_t i = 0; i < films.size() - kKeptOthers; ++i) {
        std::error_code ignored;
        fs::remove(films[i], ignored);
    }
}

std::string image_content_type(const std::string* header) {
    if (header && net::is_visible_ascii(*header) && header->starts_with("image/")) return *header;
    return "image/jpeg";
}

Task<ProtocolResponse> fetch_film_video(film::Context& ctx, StreamRequest request, std::string cache_name,
                                        std::string service_path, std::string key) {
    if (!film_is_showing(ctx, key)) co_return refused(kFilmPutAway);
    const auto file = film_cache_folder(ctx.core.data_dir) / (cache_name + ".mp4");
    const auto pool = ctx.runtime.blocking_executor();
    auto look = [&file] { return is_present(file); };
    if (!co_await blocking(pool, look)) {
        auto held = co_await ctx.film.cache_lock.lock();
        // Another request may have finished it while this one waited.
        if (!co_await blocking(pool, look)) {
            auto downloaded = co_await download(ctx, file, service_path, key);
            if (!downloaded) co_return refused(downloaded.error());
        }
    }
    // A Range header is passed on only when every byte is a tab or visible ASCII.
    std::optional<std::string> range;
    if (request.range && net::is_visible_ascii(*request.range)) range = request.range;
    auto serve = [&file, &range] { return characters::serve_cached_video(file, range); };
    std::optional<ProtocolResponse> answer;
    try {
        answer = co_await blocking(pool, serve);
    } catch (...) {
        answer = shell::protocol_text_error(500, kVideoReadFailed);
    }
    co_return std::move(*answer);
}

Task<ProtocolResponse> fetch_film_image(film::Context& ctx, std::string service_path) {
    auto call = service_call(ctx, service_path);
    // The page learns that no service can be reached, whatever the route
    // table's own complaint; a sign-in problem keeps its sentence.
    if (!call && call.error().kind == CallError::no_service) co_return shell::protocol_text_error(503, net::gateway::kNoService);
    if (!call) co_return shell::protocol_text_error(401, call.error().text);
    auto answer = co_await send_get(std::move(*call), kImageTimeLimit);
    if (!answer) co_return shell::protocol_text_error(502, kImageSendFailed);
    if (answer->status() < 200 || answer->status() > 299)
        co_return shell::protocol_text_error(answer->status(), kImageUnavailable);
    const auto type = image_content_type(answer->header("content-type"));
    auto body = co_await net::gateway::read_limited_body(*answer, kImageLimit);
    if (!body) co_return shell::protocol_text_error(502, body.error());
    co_return shell::range_response(200, type, std::nullopt, std::move(*body));
}

void register_film_routes(const shell::RouteSink& sink, film::Context& ctx) {
    for (const auto& route : kRoutes) {
        const auto executor = ctx.runtime.executor();
        shell::StreamRoute serve = [&ctx, &route, executor](StreamRequest request, StreamResponder done) {
            // A refused task (the runtime is stopping) drops the responder,
            // which then answers 500 by itself.
            spawn(executor, serve_route(&ctx, &route, std::move(request), std::move(done)), "serve_film_media");
        };
        sink(std::string(route.prefix), std::move(serve), shell::kCachedVideoCaps);
    }
}

}  // namespace tulv::film
