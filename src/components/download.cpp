#include "components/download.h"

#include <array>
#include <boost/asio.hpp>
#include <memory>
#include <optional>

#include "base/runtime.h"
#include "components/texts.h"
#include "components/out_file.h"
#include "net/http_client.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;

// Bytes gathered before one write on the blocking pool: one hop per piece of
// the body would cost more than the copy.
constexpr std::size_t kWriteBatch = 1 << 20;
constexpr std::array<std::chrono::seconds, 2> kRetryWaits = {std::chrono::seconds(2), std::chrono::seconds(5)};

// One attempt's writing side: the file and the bytes not yet written.
struct Sink {
    std::optional<OutFile> file;
    std::string pending;
};

Task<Result<>> write_pending(Executor pool, Sink& sink) {
    auto write = [&sink]() -> Result<> {
        auto written = sink.file->write(sink.pending);
        sink.pending.clear();
        return written;
    };
    auto written = co_await blocking(pool, write);
    if (!written) co_return fail(with_cause("写入组件文件失败：", written.error()));
    co_return Result<>{};
}

Task<Result<Blake2bDigest>> attempt(const ComponentsWiring& wiring, Executor pool, const ComponentSpec& spec,
                                    const fs::path& file, const PercentReport& report) {
    if (!wiring.make_client) co_return fail(std::string(kNoDownloadClient));
    auto client = wiring.make_client(download_client_config());
    if (!client) co_return fail(std::string(kNoDownloadClient));
    auto request = net::build_request(*client, net::Method::get, spec.url);
    auto sent = co_await (*client)->execute(std::move(request));
    if (!sent) co_return fail(with_cause("下载失败：", sent.error().text));
    if (sent->status() < 200 || sent->status() > 299)
        co_return fail("下载失败（HTTP " + std::to_string(sent->status()) + "）。");

    Sink sink;
    auto open = [&file] { return OutFile::create(file, 0600); };
    auto opened = co_await blocking(pool, open);
    if (!opened) co_return fail(with_cause("无法写入组件缓存：", opened.error()));
    sink.file.emplace(std::move(*opened));
    sink.pending.reserve(kWriteBatch);

    Digest sha256(Digest::Kind::sha256);
    Digest blake2b(Digest::Kind::blake2b512);
    std::uint64_t received = 0;
    std::uint8_t last_percent = 0;
    for (;;) {
        auto chunk = co_await sent->next_chunk();
        if (!chunk) co_return fail(with_cause("下载中断：", chunk.error().text));
        if (!*chunk) break;
        const std::string& piece = **chunk;
        received += piece.size();
        if (received > spec.size) co_return fail(std::string(kTooLarge));
        sha256.update(piece);
        blake2b.update(piece);
        sink.pending += piece;
        if (sink.pending.size() >= kWriteBatch) {
            auto written = co_await write_pending(pool, sink);
            if (!written) co_return std::unexpected(std::move(written).error());
        }
        if (const auto percent = download_percent(received, spec.size); percent != last_percent) {
            last_percent = percent;
            report(percent);
        }
    }
    auto written = co_await write_pending(pool, sink);
    if (!written) co_return std::unexpected(std::move(written).error());
    auto close = [&sink] { return sink.file->close(); };
    auto closed = co_await blocking(pool, close);
    if (!closed) co_return fail(with_cause("刷新组件文件失败：", closed.error()));
    if (received != spec.size) co_return fail(std::string(kIncompleteDownload));
    if (sha256_hex(sha256) != spec.sha256) co_return fail(std::string(kDigestMismatch));
    co_return blake2b_bytes(blake2b);
}

}  // namespace

net::ClientConfig download_client_config() {
    net::ClientConfig config;
    config.connect_timeout = std::chrono::seconds(20);
    config.total_timeout = std::chrono::seconds(1200);
    config.default_headers = net::distribution_header();
    // Archives live on outside storage, whose certificates come from any
    // public authority.
    config.builtin_roots = false;
    return config;
}

std::uint8_t download_percent(std::uint64_t received, std::uint64_t size) {
    if (size == 0) return 0;
    const std::uint64_t percent = received >= size ? 100 : received * 100 / size;
    return static_cast<std::uint8_t>(percent > 99 ? 99 : percent);
}

Task<Result<Blake2bDigest>> download_archive(const ComponentsWiring& wiring, Executor pool, ComponentSpec spec,
                                             fs::path file, PercentReport report) {
    Result<Blake2bDigest> outcome = fail(std::string(kNoDownloadClient));
    for (std::size_t round = 0; round <= kRetryWaits.size(); ++round) {
        if (round > 0) co_await wiring.sleep(kRetryWaits[round - 1]);
        outcome = co_await attempt(wiring, pool, spec, file, report);
        if (outcome) co_return outcome;
        // The file of a failed attempt goes; a failure to delete is no matter.
        auto remove = [&file] {
            std::error_code ec;
            fs::remove(file, ec);
        };
        co_await blocking(pool, remove);
    }
    co_return outcome;
}

}  // namespace tulv::components
