#include "net/upload_loop.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <stdexcept>

#include "base/guarded.h"
#include "base/runtime.h"

namespace tulv::net {
namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kUploadsAtOnce = 3;

struct UploadQueue {
    std::size_t count = 0;
    std::size_t next = 0;
    std::optional<std::string> failure;  // the first one
};

struct UploadFailed : std::runtime_error {
    UploadFailed() : std::runtime_error("upload failed") {}
};

Task<void> upload_worker(UploadOne upload, std::shared_ptr<Guarded<UploadQueue>> queue) {
    for (;;) {
        std::size_t index = 0;
        {
            auto held = queue->lock_ignoring_poison();
            if (held->failure || held->next == held->count) co_return;
            index = held->next++;
        }
        auto one = upload(index);
        auto failure = co_await std::move(one);
        if (failure) {
            {
                auto held = queue->lock_ignoring_poison();
                if (!held->failure) held->failure = std::move(*failure);
            }
            // Ends the other uploads at once.
            throw UploadFailed();
        }
    }
}

Task<std::optional<std::string>> all_uploads(UploadOne upload, std::size_t count) {
    auto queue = std::make_shared<Guarded<UploadQueue>>(UploadQueue{.count = count, .next = 0, .failure = std::nullopt});
    static_assert(kUploadsAtOnce == 3);
    try {
        co_await (upload_worker(upload, queue) && upload_worker(upload, queue) && upload_worker(upload, queue));
    } catch (const std::exception&) {
        auto failure = queue->lock_ignoring_poison()->failure;
        if (failure) co_return failure;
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

std::string text_without_address(const TransportFailure& failure) {
    std::string text = failure.text;
    if (failure.url) {
        const auto address = redact_url(*failure.url);
        for (auto at = text.find(address); !address.empty() && at != std::string::npos; at = text.find(address))
            text.erase(at, address.size());
    }
    return text;
}

Task<std::optional<std::string>> run_upload_loop(UploadLoop loop) {
    auto ended = co_await (all_uploads(loop.upload, loop.count) ||
                           watch_progress(loop.sent, loop.tick, loop.stall, loop.progress));
    if (ended.index() == 1) co_return std::get<1>(std::move(ended));
    co_return std::get<0>(std::move(ended));
}

}  // namespace tulv::net
