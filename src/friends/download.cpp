#include "friends/download.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "base/runtime.h"
#include "drops/drops_api.h"
#include "friends/transfer.h"
#include "net/download.h"
#include "net/upload_loop.h"

namespace tulv::friends {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kWriteBuffer = 256 * 1024;
constexpr std::string_view kWriteFailed = "无法写下载目录：";

struct Progress {
    std::uint64_t sent = 0;
    std::uint64_t total = 0;
};

void emit_receive(const FriendHost& host, const std::string& id, std::string_view state, std::uint64_t sent,
                  std::uint64_t total) {
    host.drops->neighbours->emit("friend-file-receive", {{"id", id}, {"sent", sent}, {"state", state}, {"total", total}});
}

std::string status_failure(std::uint16_t status) { return "下载失败（HTTP " + std::to_string(status) + "）。"; }

// The words for each way a download fails.
std::string failure_text(const net::DownloadFailure& failure) {
    switch (failure.kind) {
        case net::DownloadError::unreachable:
        case net::DownloadError::broken: return net::text_without_address(failure.transport);
        case net::DownloadError::bad_redirect: return std::string(kBadDownload);
        case net::DownloadError::too_many_redirects:
        case net::DownloadError::refused: return status_failure(failure.status);
        case net::DownloadError::too_large: return std::string(kDownloadTooLong);
        case net::DownloadError::not_opened:
        case net::DownloadError::not_written: break;
    }
    return std::string(kWriteFailed) + failure.text;
}

// One file into the part file; the failure's text or none. Each gathered
// piece is written on the blocking pool while the next one is read, so the
// connection is drained while the disk takes the bytes.
Task<std::optional<std::string>> receive_into(std::shared_ptr<FriendHost> host, std::string id, Download download,
                                              std::filesystem::path part, Progress progress) {
    auto client = host->neighbours->transfer_client();
    if (!client) co_return client.error();
    net::DownloadPlan plan;
    plan.request = net::build_request(*client, net::Method::get, download.url);
    plan.rules.redirect_allowed = usable_download_url;
    plan.rules.max_redirects = kMaxRedirects;
    plan.limit = download.size;
    plan.pool = host->drops->blocking;
    plan.batch = kWriteBuffer;
    // The part file's name is predictable: a planted link is refused rather
    // than followed.
    plan.open = [&part]() -> Result<std::unique_ptr<net::BodyFile>> {
        return TRY(net::PlainBodyFile::create(part, 0644, OutFile::Mode::masked));
    };
    auto told = Clock::now();
    plan.on_piece = [&](std::string_view, std::uint64_t received) {
        if (Clock::now() - told < host->drops->limits.progress_every) return;
        emit_receive(*host, id, "receiving", progress.sent + received, progress.total);
        told = Clock::now();
    };
    auto done = co_await net::download_to_file(std::move(plan));
    if (!done) co_return failure_text(done.error());
    const auto closing = [&done] { return static_cast<net::PlainBodyFile&>(*done->file).close(); };
    auto closed = co_await blocking(host->drops->blocking, closing);
    if (!closed) co_return std::string(kWriteFailed) + closed.error();
    if (done->received != download.size) co_return std::string(kDownloadMismatch);
    co_return std::nullopt;
}

std::string landing_failure(drops::LandError kind) {
    return kind == drops::LandError::no_free_name ? "无法放进下载目录（507 Insufficient Storage）。"
                                                 : "无法放进下载目录（500 Internal Server Error）。";
}

// One file from its address to its final name; the landed file or the
// failure's text. The part file never outlives a failure.
Task<Result<drops::ReceivedFile>> download_one(std::shared_ptr<FriendHost> host, std::string id, Download download,
                                               std::size_t index, Progress progress) {
    if (!usable_download_url(download.url) || !drops::valid_file_name(download.name))
        co_return fail(std::string(kBadDownload));
    auto folder = co_await drops::pooled_downloads(host->drops);
    if (!folder) co_return fail(std::string(kNoDownloads));
    const auto part = *folder / download_part_name(id, index);
    auto failure = co_await receive_into(host, id, download, part, progress);
    std::filesystem::path landed;
    if (!failure) {
        const auto land = [&] { return drops::land_received_file(part, *folder, download.name); };
        auto moved = co_await blocking(host->drops->blocking, land);
        if (moved)
            landed = std::move(*moved);
        else
            failure = landing_failure(moved.error().kind);
    }
    if (failure) {
        const auto remove = [&part] {
            std::error_code ignored;
            std::filesystem::remove(part, ignored);
        };
        co_await blocking(host->drops->blocking, remove);
        co_return fail(std::move(*failure));
    }
    co_return drops::ReceivedFile{download.name, std::move(landed), download.size};
}

}  // namespace

bool usable_download_url(std::string_view url) {
    return (url.starts_with("https://") || url.starts_with("http://")) && usable_storage_url(url);
}

std::string download_part_name(std::string_view id, std::size_t index) {
    return ".tulv-friend-" + std::string(id) + "-" + std::to_string(index) + ".part";
}

Task<void> download_friend_file(std::shared_ptr<FriendHost> host, DownloadJob job) {
    Progress progress;
    for (const auto& download : job.downloads) progress.total += download.size;
    emit_receive(*host, job.id, "receiving", 0, progress.total);
    std::vector<drops::ReceivedFile> landed;
    std::optional<std::string> failure;
    for (std::size_t i = 0; i < job.downloads.size() && !failure; ++i) {
        auto one = co_await download_one(host, job.id, job.downloads[i], i, progress);
        if (one) {
            progress.sent += one->size;
            landed.push_back(std::move(*one));
        } else {
            failure = std::move(one).error();
        }
    }
    drops::report_file_received(*host->drops, job.id, job.from, "", landed);
    if (failure) {
        host->drops->neighbours->warn("friend_file_download_failed", {{"error", *failure}, {"id", job.id}});
        emit_receive(*host, job.id, "failed", progress.sent, progress.total);
    } else {
        emit_receive(*host, job.id, "done", progress.total, progress.total);
    }
}

}  // namespace tulv::friends
