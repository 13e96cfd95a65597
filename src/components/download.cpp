#include "components/download.h"

#include <array>
#include <boost/asio.hpp>
#include <memory>
#include <optional>

#include "base/runtime.h"
#include "components/texts.h"
#include "net/download.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;

// Bytes gathered before one write on the blocking pool: one hop per piece of
// the body would cost more than the copy.
constexpr std::size_t kWriteBatch = 1 << 20;
// The transport follows no redirect: each hop is checked here.
constexpr int kMaxComponentRedirects = 10;
constexpr std::array<std::chrono::seconds, 2> kRetryWaits = {std::chrono::seconds(2), std::chrono::seconds(5)};

// The words for each way an attempt fails.
std::string failure_text(const net::DownloadFailure& failure) {
    switch (failure.kind) {
        case net::DownloadError::unreachable: return with_cause("下载失败：", failure.text);
        case net::DownloadError::bad_redirect:
        case net::DownloadError::too_many_redirects:
        case net::DownloadError::refused: return "下载失败（HTTP " + std::to_string(failure.status) + "）。";
        case net::DownloadError::not_opened: return with_cause("无法写入组件缓存：", failure.text);
        case net::DownloadError::broken: return with_cause("下载中断：", failure.text);
        case net::DownloadError::too_large: return std::string(kTooLarge);
        case net::DownloadError::not_written: break;
    }
    return with_cause("写入组件文件失败：", failure.text);
}

Task<Result<Blake2bDigest>> attempt(const ComponentsWiring& wiring, Executor pool, const ComponentSpec& spec,
                                    const fs::path& file, const PercentReport& report) {
    if (!wiring.clients) co_return fail(std::string(kNoDownloadClient));
    auto client = wiring.clients->make_client(download_client_config());
    if (!client) co_return fail(std::string(kNoDownloadClient));

    Digest sha256(Digest::Kind::sha256);
    Digest blake2b(Digest::Kind::blake2b512);
    std::uint8_t last_percent = 0;
    net::DownloadPlan plan;
    plan.request = net::build_request(*client, net::Method::get, spec.url);
    plan.rules.max_redirects = kMaxComponentRedirects;
    plan.limit = spec.size;
    plan.pool = pool;
    plan.batch = kWriteBatch;
    plan.open = [&file]() -> Result<std::unique_ptr<net::BodyFile>> {
        return TRY(net::PlainBodyFile::create(file, 0600, OutFile::Mode::exact));
    };
    plan.on_piece = [&](std::string_view piece, std::uint64_t received) {
        sha256.update(piece);
        blake2b.update(piece);
        if (const auto percent = download_percent(received, spec.size); percent != last_percent) {
            last_percent = percent;
            report(percent);
        }
    };
    auto done = co_await net::download_to_file(std::move(plan));
    if (!done) co_return fail(failure_text(done.error()));
    auto close = [&done] { return static_cast<net::PlainBodyFile&>(*done->file).close(); };
    auto closed = co_await blocking(pool, close);
    if (!closed) co_return fail(with_cause("刷新组件文件失败：", closed.error()));
    if (done->received != spec.size) co_return fail(std::string(kIncompleteDownload));
    if (sha256_hex(sha256) != spec.sha256) co_return fail(std::string(kDigestMismatch));
    co_return blake2b_bytes(blake2b);
}

}  // namespace

net::ClientConfig download_client_config() {
    net::ClientConfig config;
    config.connect_timeout = std::chrono::seconds(20);
    config.total_timeout = std::chrono::seconds(1200);
    config.default_headers = net::distribution_header();
    config.follow_redirects = false;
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
        if (round > 0) co_await wiring.waits->sleep(kRetryWaits[round - 1]);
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
