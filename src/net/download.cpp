#include "net/download.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/url.hpp>
#include <optional>

#include "base/runtime.h"
#include "net/redirect.h"
#include "net/routes.h"

namespace tulv::net {
namespace {

using namespace asio::experimental::awaitable_operators;

bool is_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Scheme, host and port, for the Authorization rule; none when the URL does
// not parse.
std::optional<std::string> origin_of(std::string_view url) {
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed || !parsed->has_authority()) return std::nullopt;
    return std::string(parsed->scheme()) + "://" + std::string(parsed->encoded_host()) + ":" +
           std::string(parsed->port());
}

DownloadFailure failed(DownloadError kind, std::uint16_t status = 0) {
    DownloadFailure failure;
    failure.kind = kind;
    failure.status = status;
    return failure;
}

DownloadFailure transport_failed(DownloadError kind, TransportFailure transport) {
    DownloadFailure failure;
    failure.kind = kind;
    failure.text = transport.text;
    failure.transport = std::move(transport);
    return failure;
}

// The body's next pieces, gathered until a batch or the end.
struct Gathered {
    std::string bytes;
    bool ended = false;
    std::optional<DownloadFailure> failure;
};

// The plan and the count belong to the caller, which awaits this to its end.
Task<Gathered> gather_batch(Response* answer, const DownloadPlan* plan, std::uint64_t* received) {
    Gathered out;
    while (out.bytes.size() < plan->batch) {
        auto chunk = co_await answer->next_chunk();
        if (!chunk) {
            out.failure = transport_failed(DownloadError::broken, std::move(chunk).error());
            break;
        }
        if (!*chunk) {
            out.ended = true;
            break;
        }
        const std::string& piece = **chunk;
        if (piece.size() > plan->limit - std::min(*received, plan->limit)) {
            out.failure = failed(DownloadError::too_large);
            break;
        }
        *received += piece.size();
        if (plan->on_piece) plan->on_piece(piece, *received);
        if (out.bytes.empty())
            out.bytes = std::move(**chunk);
        else
            out.bytes += piece;
    }
    co_return out;
}

Task<std::optional<DownloadFailure>> write_batch(Executor pool, BodyFile* file, std::string bytes) {
    if (bytes.empty()) co_return std::nullopt;
    auto write = [file, &bytes] { return file->write(bytes); };
    auto written = co_await blocking(pool, write);
    if (written) co_return std::nullopt;
    auto failure = failed(DownloadError::not_written);
    failure.text = std::move(written).error();
    co_return failure;
}

}  // namespace

Result<std::unique_ptr<PlainBodyFile>> PlainBodyFile::create(const std::filesystem::path& path, mode_t mode,
                                                             OutFile::Mode how) {
    auto file = TRY(OutFile::create(path, mode, how));
    return std::unique_ptr<PlainBodyFile>(new PlainBodyFile(std::move(file)));
}

bool safe_redirect_address(std::string_view url) {
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return false;
    if (url.starts_with("https://")) return true;
    return url.starts_with("http://") && routes::is_loopback_url(url);
}

Task<std::expected<Response, DownloadFailure>> fetch_following(Request request, FetchRules rules) {
    const auto allowed = rules.redirect_allowed ? rules.redirect_allowed : safe_redirect_address;
    const auto first_origin = origin_of(request.url);
    request.follow_redirects = false;
    for (int hop = 0;; ++hop) {
        // Hops after the first go straight to the client: a gateway's own
        // headers are for the service, not for where it redirects.
        Outcome<Response> answer = std::unexpected(TransportFailure{});
        if (hop == 0 && rules.send)
            answer = co_await rules.send(request);
        else if (request.client)
            answer = co_await request.client->execute(request);
        if (!answer) co_return std::unexpected(transport_failed(DownloadError::unreachable, std::move(answer).error()));
        const std::string* location = answer->header("location");
        if (!is_redirect(answer->status()) || !location) co_return std::move(*answer);
        if (hop == rules.max_redirects) co_return std::unexpected(failed(DownloadError::too_many_redirects, answer->status()));
        auto next = redirect_target(request.url, *location);
        if (!next || !allowed(*next)) co_return std::unexpected(failed(DownloadError::bad_redirect, answer->status()));
        request.url = std::move(*next);
        request.method = Method::get;
        request.body.reset();
        // Credentials for the first address are not handed to another.
        if (!first_origin || origin_of(request.url) != first_origin) remove_header(request.headers, "authorization");
    }
}

Task<std::expected<Downloaded, DownloadFailure>> download_to_file(DownloadPlan plan) {
    auto answer = co_await fetch_following(std::move(plan.request), std::move(plan.rules));
    if (!answer) co_return std::unexpected(std::move(answer).error());
    const auto status = answer->status();
    if (status < 200 || status > 299) co_return std::unexpected(failed(DownloadError::refused, status));
    if (plan.on_answer) plan.on_answer(*answer);

    auto opened = co_await blocking(plan.pool, plan.open);
    if (!opened) {
        auto failure = failed(DownloadError::not_opened);
        failure.text = std::move(opened).error();
        co_return std::unexpected(std::move(failure));
    }
    Downloaded done{std::move(*opened), 0};
    auto piece = co_await gather_batch(&*answer, &plan, &done.received);
    while (!piece.failure && !piece.ended) {
        auto writing = write_batch(plan.pool, done.file.get(), std::move(piece.bytes));
        auto reading = gather_batch(&*answer, &plan, &done.received);
        auto [written, next] = co_await (std::move(writing) && std::move(reading));
        if (written) co_return std::unexpected(std::move(*written));
        piece = std::move(next);
    }
    if (piece.failure) co_return std::unexpected(std::move(*piece.failure));
    if (auto written = co_await write_batch(plan.pool, done.file.get(), std::move(piece.bytes)))
        co_return std::unexpected(std::move(*written));
    co_return done;
}

}  // namespace tulv::net
