#include "capture/media_protocol.h"

#include <exception>

#include "capture/context.h"
#include "core/core.h"
#include "net/service_context.h"
#include "net/service_slot.h"
#include "capture/capture.h"
#include "capture/image_route.h"
#include "capture/reply_stream.h"
#include "base/read_file.h"
#include "base/runtime.h"
#include "characters/sealed_cache.h"
#include "film/cache.h"
#include "pet/poster.h"
#include "shell/media_routes.h"
#include "shell/protocol_response.h"
#include "shell/stream_route.h"

namespace tulv::capture {
namespace {

using shell::ProtocolResponse;
using shell::StreamRequest;
using shell::StreamResponder;

constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";
constexpr std::string_view kNotHereYet = "找不到该资源。";

// Whatever follows the leading slashes and the word (none when the word is
// not there).
std::string_view name_after(std::string_view path, std::string_view word) {
    while (path.starts_with('/')) path.remove_prefix(1);
    if (!path.starts_with(word)) return {};
    return path.substr(word.size());
}

ProtocolResponse poster_answer(const std::filesystem::path& data_dir, const std::string& name) {
    const auto path = pet::poster_path(data_dir, name).value();
    auto bytes = read_file(path);
    if (!bytes) return shell::protocol_text_error(404, kPosterMissing);
    const auto type = pet::image_mime_by_signature(*bytes);
    if (!type) {
        // Not a frame this program stored: gone, so the page stores a new one.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return shell::protocol_text_error(404, kPosterInvalid);
    }
    auto answer = shell::protocol_response(200, {{"Content-Type", std::string(*type)}}, std::move(*bytes));
    // A frame never changes under its id: the page may keep it.
    answer.set_header("Cache-Control", std::string(kImmutable));
    return answer;
}

Task<void> serve_poster(MediaProtocolContext context, StreamRequest request, StreamResponder done) {
    if (request.method != "GET") co_return done(shell::protocol_text_error(405, kReadOnly));
    const std::string name(name_after(request.path, "poster/"));
    if (!pet::is_object_id_name(name)) co_return done(shell::protocol_text_error(400, kBadPosterPath));
    auto read = [&context, &name] { return poster_answer(context.data_dir, name); };
    auto answer = co_await blocking(context.blocking, read);
    done(std::move(answer));
}

Task<void> serve_object(MediaProtocolContext context, StreamRequest request, StreamResponder done) {
    if (request.method != "GET") co_return done(shell::protocol_text_error(405, kReadOnly));
    const std::string name(name_after(request.path, "object/"));
    if (!pet::is_object_id_name(name)) co_return done(shell::protocol_text_error(400, kBadObjectPath));
    auto read = [&context, &name, &request] {
        return characters::serve_sealed_object(context.sealed, name, request.range);
    };
    std::optional<ProtocolResponse> answer;
    try {
        answer = co_await blocking(context.blocking, read);
    } catch (...) {
        // A job that ended without an answer (aborted by a stopping runtime).
        done(shell::protocol_text_error(500, kObjectReadFailed));
        throw;
    }
    done(std::move(*answer));
}

Task<void> serve_reply(MediaProtocolContext context, StreamRequest request, StreamResponder done) {
    ReplyStreamContext reply{*context.state, *context.logger, context.service ? (*context.service)() : nullptr};
    auto answer = co_await serve_reply_stream(std::move(reply), std::move(request));
    done(std::move(answer));
}

using Branch = Task<void> (*)(MediaProtocolContext, StreamRequest, StreamResponder);

shell::StreamRoute as_task(MediaProtocolContext context, Branch branch, const char* name) {
    return [context, branch, name](StreamRequest request, StreamResponder done) {
        // A refused task (the runtime is stopping) drops the responder, which
        // then answers 500 by itself.
        spawn(context.runtime, branch(context, std::move(request), std::move(done)), name);
    };
}

shell::StreamRoute fixed_answer(std::uint16_t status, std::string_view text) {
    return [status, text](StreamRequest, StreamResponder done) { done(shell::protocol_text_error(status, text)); };
}

}  // namespace

void register_media_routes(const shell::RouteSink& sink, MediaProtocolContext context) {
    // Routes of windows still to come: the path is known, the content not yet.
    for (const char* prefix : {"/capture/", "/pin/", "/film/", "/film-cover/", "/chat-media-image/",
                               "/chat-media-cover/", "/chat-media-video/"})
        sink(prefix, fixed_answer(404, kNotHereYet), shell::kCachedVideoCaps);
    sink("/poster/", as_task(context, &serve_poster, "serve_poster"), shell::kSealedMediaCaps);
    sink("/object/", as_task(context, &serve_object, "serve_object"), shell::kSealedMediaCaps);
    if (context.state && context.logger) {
        // The largest segment the reply stream fetches is answered whole.
        constexpr shell::StreamCaps reply_caps{kSegmentLimit, kSegmentLimit};
        sink("/", as_task(context, &serve_reply, "serve_reply_stream"), reply_caps);
    } else {
        sink("/", fixed_answer(409, kBadStreamPath), shell::kCachedVideoCaps);
    }
}

void register_capture_routes(const shell::RouteSink& sink, capture::Context& ctx) {
    auto route = [&ctx](StreamRequest request, StreamResponder done) {
        // The copy of a picture takes a while: one blocking job per request.
        asio::post(ctx.runtime.blocking_executor(), [&ctx, request = std::move(request), done = std::move(done)] {
            try {
                done(serve_capture_image(ctx.capture, request));
            } catch (const std::exception&) {
                // No memory for the copy: a failure of the read, not an
                // ended capture.
                done(shell::protocol_text_error(500, kCaptureReadFailed));
            }
        });
    };
    for (const char* prefix : {"/capture/", "/pin/"}) sink(prefix, route, kImageCaps);
}

void register_media_routes(capture::Context& ctx) {
    shell::RouteSink sink = [&ctx](std::string prefix, shell::StreamRoute route, shell::StreamCaps caps) {
        ctx.media.register_stream_route(std::move(prefix), std::move(route), caps);
    };
    register_media_routes(sink, {ctx.sealed_cache, ctx.core.data_dir, ctx.runtime.executor(),
                                 ctx.runtime.blocking_executor(), &ctx.core.state, ctx.core.logger,
                                 &ctx.core.service});
    // The film window's and the screenshot tool's routes replace their
    // placeholders.
    film::register_film_routes(sink, ctx.film);
    register_capture_routes(sink, ctx);
}

}  // namespace tulv::capture
