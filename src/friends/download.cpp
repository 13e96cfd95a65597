#include "friends/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/runtime.h"
#include "drops/drops_api.h"
#include "friends/transfer.h"
#include "net/redirect.h"
#include "net/upload_loop.h"

namespace tulv::friends {
namespace {

using namespace asio::experimental::awaitable_operators;

using Clock = std::chrono::steady_clock;

constexpr std::size_t kWriteBuffer = 256 * 1024;
constexpr std::string_view kWriteFailed = "无法写下载目录：";

struct Progress {
    std::uint64_t sent = 0;
    std::uint64_t total = 0;
};

void emit_receive(const FriendHost& host, const std::string& id, std::string_view state, std::uint64_t sent,
                  std::uint64_t total) {
    if (host.drops->emit)
        host.drops->emit("friend-file-receive", {{"id", id}, {"sent", sent}, {"state", state}, {"total", total}});
}

std::string write_failure(int error) { return std::string(kWriteFailed) + std::strerror(error); }

// The part file, opened for writing from its start; its name is
// predictable, so a planted link is refused rather than followed.
class PartFile {
public:
    static Result<PartFile> open(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return fail(write_failure(errno));
        return PartFile(fd);
    }
    PartFile(PartFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    PartFile& operator=(PartFile&&) = delete;
    ~PartFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Result<> write(std::string_view bytes) const {
        while (!bytes.empty()) {
            const auto n = ::write(m_fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(write_failure(errno));
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }
    Result<> close() {
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0) return fail(write_failure(errno));
        return {};
    }

private:
    explicit PartFile(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// The GET, following redirects itself so that every hop passes the address
// rule; the answer of the last hop.
Task<Result<net::Response>> fetch(std::shared_ptr<net::Client> client, std::string url) {
    for (std::size_t hops = 0;; ++hops) {
        auto response = co_await client->execute(net::build_request(client, net::Method::get, url));
        if (!response) co_return fail(net::text_without_address(response.error()));
        const auto status = response->status();
        const auto* location = response->header("location");
        if (status < 300 || status >= 400 || status == 304 || !location) co_return std::move(*response);
        if (hops == kMaxRedirects) co_return fail("下载失败（HTTP " + std::to_string(status) + "）。");
        auto next = net::redirect_target(url, *location);
        if (!next || !usable_download_url(*next)) co_return fail(std::string(kBadDownload));
        url = std::move(*next);
    }
}

// Writes the gathered bytes on the blocking pool.
Task<Result<>> write_out(Executor pool, const PartFile* file, std::string bytes) {
    const auto write = [file, &bytes] { return file->write(bytes); };
    co_return co_await blocking(pool, write);
}

// How much of one file has come, and when progress was last told.
struct BodyCount {
    std::uint64_t received = 0;
    std::uint64_t limit = 0;
    Clock::time_point told = Clock::now();
};

// The body's next pieces, gathered until a write's worth or the end.
struct Gathered {
    std::string bytes;
    bool ended = false;
    std::optional<std::string> failure;
};

// The response and the count belong to the caller, which awaits this to its end.
Task<Gathered> gather(std::shared_ptr<FriendHost> host, std::string id, net::Response* response, BodyCount* count,
                      Progress progress) {
    Gathered out;
    while (out.bytes.size() < kWriteBuffer) {
        auto chunk = co_await response->next_chunk();
        if (!chunk) {
            out.failure = net::text_without_address(chunk.error());
            break;
        }
        if (!*chunk) {
            out.ended = true;
            break;
        }
        count->received += (*chunk)->size();
        if (count->received > count->limit) {
            out.failure = std::string(kDownloadTooLong);
            break;
        }
        if (out.bytes.empty())
            out.bytes = std::move(**chunk);
        else
            out.bytes += **chunk;
        if (Clock::now() - count->told >= host->drops->limits.progress_every) {
            emit_receive(*host, id, "receiving", progress.sent + count->received, progress.total);
            count->told = Clock::now();
        }
    }
    co_return out;
}

// One file into the part file; the failure's text or none. Each gathered
// piece is written on the blocking pool while the next one is read, so the
// connection is drained while the disk takes the bytes.
Task<std::optional<std::string>> receive_into(std::shared_ptr<FriendHost> host, std::string id, Download download,
                                              std::filesystem::path part, Progress progress) {
    if (!host->transfer_client) co_return std::string(drops::kNoClient);
    auto client = host->transfer_client();
    if (!client) co_return client.error();
    auto response = co_await fetch(*client, download.url);
    if (!response) co_return response.error();
    if (response->status() < 200 || response->status() > 299)
        co_return "下载失败（HTTP " + std::to_string(response->status()) + "）。";
    const auto opening = [&part] { return PartFile::open(part); };
    auto file = co_await blocking(host->drops->blocking, opening);
    if (!file) co_return file.error();

    BodyCount count{.limit = download.size};
    auto piece = co_await gather(host, id, &*response, &count, progress);
    while (!piece.failure && !piece.ended) {
        auto writing = write_out(host->drops->blocking, &*file, std::move(piece.bytes));
        auto reading = gather(host, id, &*response, &count, progress);
        auto [written, next] = co_await (std::move(writing) && std::move(reading));
        if (!written) co_return written.error();
        piece = std::move(next);
    }
    if (piece.failure) co_return std::move(*piece.failure);
    auto written = co_await write_out(host->drops->blocking, &*file, std::move(piece.bytes));
    if (!written) co_return written.error();
    const auto closing = [&] { return file->close(); };
    auto closed = co_await blocking(host->drops->blocking, closing);
    if (!closed) co_return closed.error();
    if (count.received != download.size) co_return std::string(kDownloadMismatch);
    co_return std::nullopt;
}

std::string landing_failure(unsigned status) {
    return status == 507 ? "无法放进下载目录（507 Insufficient Storage）。" : "无法放进下载目录（500 Internal Server Error）。";
}

// One file from its address to its final name; the landed file or the
// failure's text. The part file never outlives a failure.
Task<std::variant<drops::ReceivedFile, std::string>> download_one(std::shared_ptr<FriendHost> host, std::string id,
                                                                  Download download, std::size_t index, Progress progress) {
    if (!usable_download_url(download.url) || !drops::valid_file_name(download.name))
        co_return std::string(kBadDownload);
    auto folder = co_await blocking(host->drops->blocking, host->drops->downloads);
    if (!folder) co_return std::string(kNoDownloads);
    const auto part = *folder / download_part_name(id, index);
    auto failure = co_await receive_into(host, id, download, part, progress);
    std::variant<std::filesystem::path, unsigned> landed = 500u;
    if (!failure) {
        const auto land = [&] { return drops::land_received_file(part, *folder, download.name); };
        landed = co_await blocking(host->drops->blocking, land);
        if (auto* status = std::get_if<unsigned>(&landed)) failure = landing_failure(*status);
    }
    if (failure) {
        const auto remove = [&part] {
            std::error_code ignored;
            std::filesystem::remove(part, ignored);
        };
        co_await blocking(host->drops->blocking, remove);
        co_return std::move(*failure);
    }
    co_return drops::ReceivedFile{download.name, std::get<std::filesystem::path>(landed), download.size};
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
        if (auto* file = std::get_if<drops::ReceivedFile>(&one)) {
            progress.sent += file->size;
            landed.push_back(std::move(*file));
        } else {
            failure = std::get<std::string>(std::move(one));
        }
    }
    drops::report_file_received(*host->drops, job.id, job.from, "", landed);
    if (failure) {
        if (host->drops->warn) host->drops->warn("friend_file_download_failed", {{"error", *failure}, {"id", job.id}});
        emit_receive(*host, job.id, "failed", progress.sent, progress.total);
    } else {
        emit_receive(*host, job.id, "done", progress.total, progress.total);
    }
}

}  // namespace tulv::friends
