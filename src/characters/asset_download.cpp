#include "characters/asset_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/url.hpp>
#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/fd.h"
#include "base/runtime.h"
#include "base/text.h"
#include "net/download.h"
#include "net/gateway.h"
#include "net/routes.h"

namespace tulv::characters {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxRedirects = 5;
constexpr std::chrono::seconds kRequestLimit{120};

std::string refusal_text(unsigned status) { return "素材服务拒绝了请求（HTTP " + std::to_string(status) + "）。"; }

std::unexpected<Failure<AssetError>> asset_failed(std::string text) {
    return fail(AssetError::failed, std::move(text));
}

// Marks a cached medium as just used: the prune goes by last-write time.
Result<> touch_file(const fs::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd) return fail(text::errno_text(errno));
    if (::futimens(fd.get(), nullptr) != 0) return fail(text::errno_text(errno));
    return {};
}

// The redirect target resolved against the URL that answered; none when
// either does not parse.
struct Prunable {
    fs::path path;
    std::string name;
    fs::file_time_type written;
    std::uint64_t length = 0;
};

bool is_prunable_name(const std::string& name) { return ascii::is_hex_id(name, 32) || ascii::is_hex_id(name, 64); }

Result<std::vector<Prunable>> list_prunable(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(std::string(kCacheFolderUnreadable));
    std::vector<Prunable> files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fail(std::string(kCacheEntryUnreadable));
        const auto name = it->path().filename().string();
        if (!is_prunable_name(name)) continue;
        // Not following links: a link is never ours to count or remove.
        const auto status = it->symlink_status(ec);
        if (ec) {
            // Gone since the listing (another prune): nothing to count.
            if (ec == std::errc::no_such_file_or_directory) continue;
            return fail(std::string(kCacheEntryUnreadable));
        }
        if (!fs::is_regular_file(status)) continue;
        const auto written = it->last_write_time(ec);
        const auto length = ec ? 0 : it->file_size(ec);
        if (ec) {
            if (ec == std::errc::no_such_file_or_directory) continue;
            return fail(std::string(kCacheEntryUnreadable));
        }
        files.push_back({it->path(), name, written, length});
    }
    if (ec) return fail(std::string(kCacheEntryUnreadable));
    return files;
}

// The prune itself; the caller holds the folder's lock.
Result<> prune_folder_locked(SealedCache& cache, SealedKind kind, std::uint64_t limit, std::string_view written,
                             const KeepSet& keep) {
    auto files = TRY(list_prunable(sealed_dir(cache.data_dir(), kind)));
    std::stable_sort(files.begin(), files.end(),
                     [](const Prunable& a, const Prunable& b) { return a.written < b.written; });
    std::uint64_t total = 0;
    for (const auto& f : files) total += f.length;
    for (const auto& f : files) {
        if (total <= limit) break;
        if (f.name == written || keep.contains(f.name)) continue;
        std::error_code ec;
        fs::remove(f.path, ec);
        // A file already gone (another process, a hand) is as good as removed.
        if (ec && ec != std::errc::no_such_file_or_directory) return fail(std::string(kPruneFailed));
        total -= f.length;
    }
    return {};
}

Result<> prune_locked(SealedCache& cache, std::string_view written, const KeepSet& keep) {
    return prune_folder_locked(cache, SealedKind::objects, kObjectsFolderLimit, written, keep);
}

}  // namespace

net::ClientConfig asset_client_config() {
    auto config = net::service_client_config();
    config.follow_redirects = false;
    config.default_headers.clear();
    return config;
}

Result<> prune_asset_cache(SealedCache& cache, std::string_view written, const KeepSet& keep) {
    std::lock_guard lock(cache.objects_lock());
    return prune_locked(cache, written, keep);
}

Result<> prune_character_media(SealedCache& cache, std::string_view written, const KeepSet& keep) {
    std::lock_guard lock(cache.characters_lock());
    return prune_folder_locked(cache, SealedKind::characters, kCharactersFolderLimit, written, keep);
}

AssetDownloads::AssetDownloads(SealedCache& cache, std::shared_ptr<net::Client> http, log::Logger logger,
                               Executor blocking, std::string stream_base)
    : m_cache(cache),
      m_http(std::move(http)),
      m_logger(std::move(logger)),
      m_blocking(std::move(blocking)),
      m_stream_base(std::move(stream_base)) {}

AssetDownloads::~AssetDownloads() = default;

Task<AssetOutcome> AssetDownloads::download(std::string id, std::string url, KeepSet keep) {
    const auto began = std::chrono::steady_clock::now();
    if (!ascii::is_hex_id(id, 32)) co_return asset_failed(std::string(kBadServerObjectId));
    // A cached medium costs one attribute read and a time stamp, here.
    if (sealed_object_present(m_cache.data_dir(), SealedKind::objects, id)) {
        if (auto touched = touch_file(*sealed_cache_file(m_cache.data_dir(), SealedKind::objects, id)); !touched)
            log::log_event(m_logger, log::LogModule::player, log::LogLevel::warn, "asset_touch_failed", id,
                           nlohmann::json{{"error", touched.error()}});
        co_return AssetReady{object_url(m_stream_base, id)};
    }
    if (!is_allowed_asset_url(url)) co_return asset_failed(std::string(kBadAssetUrl));

    // Redirects are followed here, so that every hop meets the URL rule.
    auto request = net::build_request(m_http, net::Method::get, std::move(url));
    request.timeout = kRequestLimit;
    net::FetchRules rules{{}, is_allowed_asset_url, kMaxRedirects};
    auto answer = co_await net::fetch_following(std::move(request), std::move(rules));
    if (!answer) {
        if (answer.error().kind == net::DownloadError::bad_redirect) co_return asset_failed(std::string(kBadAssetUrl));
        co_return asset_failed(std::string(kAssetUnreachable));
    }
    const auto status = answer->status();
    if (status == 404) co_return fail(AssetError::gone, std::string(kAssetGone));
    if (status == 403) co_return fail(AssetError::refused, refusal_text(403));
    if (status < 200 || status > 299) co_return asset_failed(refusal_text(status));
    auto body = co_await net::gateway::read_limited_body(*answer, kAssetBodyLimit);
    if (!body) co_return asset_failed(std::move(body).error());
    const auto bytes = body->size();

    // Sealed and pruned under one lock: another download's prune cannot
    // count this file before it is whole, nor remove it right after.
    auto seal_and_prune = [this, &id, &keep, plain = std::move(*body)]() mutable -> Result<> {
        std::lock_guard lock(m_cache.objects_lock());
        TRY(seal_asset(m_cache, SealedKind::objects, id, std::move(plain)));
        return prune_locked(m_cache, id, keep);
    };
    std::optional<Result<>> stored;
    try {
        stored = co_await blocking(m_blocking, std::move(seal_and_prune));
    } catch (const std::exception&) {
        co_return asset_failed(std::string(kAssetNotSaved));
    }
    if (!*stored) co_return asset_failed(stored->error());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    log::log_event(m_logger, log::LogModule::player, log::LogLevel::info, "ambient_cached", id,
                   nlohmann::json{{"bytes", bytes}, {"downloadMs", ms.count()}});
    co_return AssetReady{object_url(m_stream_base, id)};
}

}  // namespace tulv::characters
