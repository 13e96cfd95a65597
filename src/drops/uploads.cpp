#include "drops/uploads.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "base/runtime.h"
#include "drops/zip_writer.h"

namespace tulv::drops {
namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kUploadReadPiece = 256 * 1024;
constexpr std::size_t kUploadsAtOnce = 3;

std::string query_encoded(std::string_view text) { return boost::urls::encode(text, boost::urls::unreserved_chars); }

struct UploadQueue {
    std::mutex mutex;
    std::size_t count = 0;
    std::size_t next = 0;
    std::optional<std::string> failure;  // the first one
};

struct UploadFailed : std::runtime_error {
    UploadFailed() : std::runtime_error("upload failed") {}
};

Task<void> upload_worker(UploadOne upload, std::shared_ptr<UploadQueue> queue) {
    for (;;) {
        std::size_t index = 0;
        {
            std::lock_guard lock(queue->mutex);
            if (queue->failure || queue->next == queue->count) co_return;
            index = queue->next++;
        }
        auto one = upload(index);
        auto failure = co_await std::move(one);
        if (failure) {
            std::lock_guard lock(queue->mutex);
            if (!queue->failure) queue->failure = std::move(*failure);
            // Ends the other uploads at once.
            throw UploadFailed();
        }
    }
}

Task<std::optional<std::string>> all_uploads(UploadOne upload, std::size_t count) {
    auto queue = std::make_shared<UploadQueue>();
    queue->count = count;
    static_assert(kUploadsAtOnce == 3);
    try {
        co_await (upload_worker(upload, queue) && upload_worker(upload, queue) && upload_worker(upload, queue));
    } catch (const std::exception&) {
        std::lock_guard lock(queue->mutex);
        if (queue->failure) co_return queue->failure;
        throw;
    }
    co_return std::nullopt;
}

Task<std::string> watch_progress(SentCounter sent, Clock::duration tick, Clock::duration stall,
                                 std::function<void(std::uint64_t)> progress) {
    std::uint64_t last = 0;
    auto last_change = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        const auto value = sent->load();
        if (value != last) {
            last = value;
            last_change = now;
        } else if (now - last_change > stall) {
            co_return "upload_stalled";
        }
        if (progress) progress(value);
        co_await sleep_for(tick);
    }
}

}  // namespace

std::string text_without_address(const net::Failure& failure) {
    std::string text = failure.text;
    if (failure.url) {
        const auto address = net::redact_url(*failure.url);
        for (auto at = text.find(address); !address.empty() && at != std::string::npos; at = text.find(address))
            text.erase(at, address.size());
    }
    return text;
}

Result<net::BodySource> open_upload_body(const std::filesystem::path& path, SentCounter sent) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) return fail(unreadable_errno(errno));
    std::shared_ptr<std::FILE> owned(file, [](std::FILE* f) { std::fclose(f); });
    return net::BodySource([owned, sent](char* buffer, std::size_t capacity) -> Result<std::size_t> {
        const auto n = std::fread(buffer, 1, std::min(capacity, kUploadReadPiece), owned.get());
        if (n == 0 && std::ferror(owned.get())) return fail(unreadable_errno(errno));
        sent->fetch_add(n);
        return n;
    });
}

Task<std::optional<std::string>> upload_one_file(PeerSession session, UploadItem item, SentCounter sent) {
    auto body = open_upload_body(item.path, std::move(sent));
    if (!body) co_return body.error();
    auto request = net::build_request(session.client, net::Method::post,
                                      session.base + "/upload?sessionId=" + query_encoded(session.session_id) +
                                          "&fileId=" + query_encoded(item.file_id) + "&token=" + query_encoded(item.token));
    request.headers.emplace_back("Authorization", "Bearer " + session.bearer);
    request.streamed_body = std::move(*body);
    request.streamed_length = item.size;
    auto response = co_await session.client->execute(std::move(request));
    if (!response) co_return "upload: " + text_without_address(response.error());
    if (response->status() != 200) co_return "upload_http_" + std::to_string(response->status());
    co_return std::nullopt;
}

Task<bool> send_session_cancel(PeerSession session, std::chrono::milliseconds limit) {
    auto request = net::build_request(session.client, net::Method::post,
                                      session.base + "/cancel?sessionId=" + query_encoded(session.session_id));
    request.headers.emplace_back("Authorization", "Bearer " + session.bearer);
    request.timeout = limit;
    auto response = co_await session.client->execute(std::move(request));
    co_return response.has_value();
}

Task<void> until_cancelled(std::shared_ptr<CancelFlag> cancel) {
    auto ticket = cancel->wake().listen(co_await asio::this_coro::executor);
    while (!cancel->is_set()) co_await ticket->wait(std::nullopt);
}

Task<std::optional<std::string>> run_upload_loop(UploadLoop loop) {
    auto ended = co_await (all_uploads(loop.upload, loop.count) ||
                           watch_progress(loop.sent, loop.tick, loop.stall, loop.progress));
    if (ended.index() == 1) co_return std::get<1>(std::move(ended));
    co_return std::get<0>(std::move(ended));
}

}  // namespace tulv::drops
