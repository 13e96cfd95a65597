#include "film/cache.h"

#include <algorithm>
#include <expected>
#include <system_error>

#include "app/app.h"
#include "base/atomic_write.h"
#include "base/ids.h"
#include "base/runtime.h"
#include "characters/cached_video.h"
#include "film/film.h"
#include "net/gateway.h"
#include "net/hooks.h"

namespace tulv::film {
namespace {

namespace fs = std::filesystem;
using shell::ProtocolResponse;
using shell::StreamRequest;
using shell::StreamResponder;

// Chunks of the body are gathered to this size before one write on the
// blocking pool, so a long video costs few pool hops.
constexpr std::size_t kWriteBatch = 1024 * 1024;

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
    std::shared_ptr<net::Client> http;
    std::string url;
    std::string token;
};

// Why a service request could not be made: the route table (unreadable, or
// no service in it) or the sign-in. A picture tells the page which of the
// two it was by its status; a video download only by the sentence.
struct CallRefused {
    bool no_service = false;
    std::string text;
};

// The address and token of a service request, or what is missing.
std::expected<ServiceCall, CallRefused> service_call(const std::string& service_path) {
    const auto hooks = net::hooks::app();
    if (!hooks) return std::unexpected(CallRefused{true, std::string(net::gateway::kNoService)});
    auto base = net::gateway::service_url(hooks->data_dir);
    if (!base) return std::unexpected(CallRefused{true, std::move(base).error()});
    if (!*base) return std::unexpected(CallRefused{true, std::string(net::gateway::kNoService)});
    auto saved = net::gateway::service_credentials(*hooks);
    if (!saved) return std::unexpected(CallRefused{false, std::move(saved).error()});
    auto token = net::gateway::check_token(*saved);
    if (!token) return std::unexpected(CallRefused{false, std::move(token).error()});
    return ServiceCall{hooks->service_http, **base + service_path, std::move(*token)};
}

Task<net::Outcome<net::Response>> send_get(ServiceCall call, std::chrono::seconds limit) {
    auto request = net::gateway::service_get(std::move(call.http), std::move(call.url));
    net::gateway::set_bearer(request, std::move(call.token));
    request.timeout = limit;
    co_return co_await net::gateway::gateway_send(std::move(request));
}

// Writes the gathered bytes on the pool; the batch is emptied.
Task<Result<>> write_batch(Executor pool, AtomicFile& file, std::string& batch) {
    auto write = [&file, &batch] { return file.write(batch); };
    auto written = co_await blocking(pool, write);
    batch.clear();
    if (!written) co_return fail(std::string(kVideoNotWritten));
    co_return Result<>{};
}

// The body into the temporary, refusing it once it passes the limit; the
// byte count at its end.
Task<Result<std::uint64_t>> receive_body(Executor pool, net::Response& answer, AtomicFile& file) {
    std::uint64_t total = 0;
    std::string batch;
    while (true) {
        auto chunk = co_await answer.next_chunk();
        if (!chunk) co_return fail(std::string(kVideoBroken));
        if (!*chunk) break;
        const auto& piece = **chunk;
        if (piece.size() > kVideoLimit - std::min(total, kVideoLimit)) co_return fail(std::string(kVideoTooLarge));
        total += piece.size();
        batch += piece;
        if (batch.size() < kWriteBatch) continue;
        auto written = co_await write_batch(pool, file, batch);
        if (!written) co_return fail(written.error());
    }
    if (!batch.empty()) {
        auto written = co_await write_batch(pool, file, batch);
        if (!written) co_return fail(written.error());
    }
    co_return total;
}

// Downloads the video into `target`, which appears only by the final rename.
Task<Result<>> download(app::App& app, fs::path target, std::string service_path, std::string key) {
    if (!film_is_showing(app, key)) co_return fail(std::string(kFilmPutAway));
    auto call = service_call(service_path);
    if (!call) co_return fail(call.error().text);
    auto answer = co_await send_get(std::move(*call), kVideoTimeLimit);
    if (!answer) co_return fail(std::string(kVideoSendFailed));
    if (answer->status() < 200 || answer->status() > 299)
        co_return fail("视频不可用（HTTP " + std::to_string(answer->status()) + "）。");
    if (!target.has_parent_path()) co_return fail(std::string(kNoCacheFolder));
    const auto pool = app.runtime().blocking_executor();
    auto make_folder = [&target] {
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        return !error;
    };
    if (!co_await blocking(pool, make_folder)) co_return fail(std::string(kCacheFolderFailed));
    auto open = [&target] { return AtomicFile::create(target); };
    auto file = co_await blocking(pool, open);
    if (!file) co_return fail(std::string(kVideoNotSaved));
    auto total = co_await receive_body(pool, *answer, *file);
    // A failed or put-away download drops its temporary with `file`.
    if (!total) co_return fail(total.error());
    if (*total == 0 || !film_is_showing(app, key)) co_return fail(std::string(kFilmPutAway));
    auto commit = [&file] { return file->commit(); };
    auto committed = co_await blocking(pool, commit);
    if (!committed) co_return fail(std::string(kVideoNotFinished));
    auto prune = [&target] { prune_film_cache(target.parent_path(), target); };
    co_await blocking(pool, prune);
    co_return Result<>{};
}

bool has_mp4_extension(const fs::path& path) { return path.extension() == ".mp4"; }

using Fetch = Task<ProtocolResponse> (*)(app::App&, StreamRequest, std::string id);

Task<ProtocolResponse> moment_video(app::App& app, StreamRequest request, std::string id) {
    return fetch_film_video(app, std::move(request), id, "/api/films/" + id + "/video", id);
}
Task<ProtocolResponse> chat_video(app::App& app, StreamRequest request, std::string id) {
    return fetch_film_video(app, std::move(request), "chat-" + id, "/api/chat-media/" + id + "/video",
                            std::string(kChatMediaKey) + id);
}
Task<ProtocolResponse> moment_cover(app::App& app, StreamRequest, std::string id) {
    return fetch_film_image(app, "/api/films/" + id + "/cover");
}
Task<ProtocolResponse> chat_image(app::App& app, StreamRequest, std::string id) {
    return fetch_film_image(app, "/api/chat-media/" + id + "/image");
}
Task<ProtocolResponse> chat_cover(app::App& app, StreamRequest, std::string id) {
    return fetch_film_image(app, "/api/chat-media/" + id + "/cover");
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

Task<void> serve_route(app::App* app, const FilmRoute* route, StreamRequest request, StreamResponder done) {
    if (request.method != "GET") co_return done(shell::protocol_text_error(405, route->read_only));
    const std::string id = request.path.substr(route->prefix.size());
    if (!is_uuid_v7_hex(id)) co_return done(shell::protocol_text_error(400, route->bad_id));
    auto answer = co_await route->fetch(*app, std::move(request), id);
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

Task<ProtocolResponse> fetch_film_video(app::App& app, StreamRequest request, std::string cache_name,
                                        std::string service_path, std::string key) {
    if (!film_is_showing(app, key)) co_return refused(kFilmPutAway);
    const auto file = film_cache_folder(app.core().data_dir) / (cache_name + ".mp4");
    const auto pool = app.runtime().blocking_executor();
    auto look = [&file] { return is_present(file); };
    if (!co_await blocking(pool, look)) {
        auto held = co_await app.film().cache_lock.lock();
        // Another request may have finished it while this one waited.
        if (!co_await blocking(pool, look)) {
            auto downloaded = co_await download(app, file, service_path, key);
            if (!downloaded) {
                remember_film_refusal(app, key, downloaded.error());
                co_return refused(downloaded.error());
            }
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

Task<ProtocolResponse> fetch_film_image(app::App&, std::string service_path) {
    auto call = service_call(service_path);
    // The page learns that no service can be reached, whatever the route
    // table's own complaint; a sign-in problem keeps its sentence.
    if (!call && call.error().no_service) co_return shell::protocol_text_error(503, net::gateway::kNoService);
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

void register_film_routes(const shell::RouteSink& sink, app::App& app) {
    for (const auto& route : kRoutes) {
        const auto executor = app.runtime().executor();
        shell::StreamRoute serve = [&app, &route, executor](StreamRequest request, StreamResponder done) {
            // A refused task (the runtime is stopping) drops the responder,
            // which then answers 500 by itself.
            spawn(executor, serve_route(&app, &route, std::move(request), std::move(done)), "serve_film_media");
        };
        sink(std::string(route.prefix), std::move(serve), shell::kCachedVideoCaps);
    }
}

}  // namespace tulv::film
