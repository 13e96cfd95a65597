#include "characters/asset_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/url.hpp>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/fd.h"
#include "base/runtime.h"
#include "base/text.h"
#include "base/wake.h"
#include "net/download.h"
#include "net/gateway.h"
#include "net/routes.h"

namespace tulv::characters {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxRedirects = 5;
constexpr std::chrono::seconds kRequestLimit{120};
// A follower gives up on the leader a little after the leader's own limit.
constexpr std::chrono::seconds kFollowerLimit{150};

std::string refusal_text(unsigned status) { return "素材服务拒绝了请求（HTTP " + std::to_string(status) + "）。"; }

std::unexpected<Failure<AssetError>> asset_failed(std::string text) {
    return fail(AssetError::failed, std::move(text));
}

// The sealed object being written, as a download's target.
class SealedBody final : public net::BodyFile {
public:
    explicit SealedBody(SealedWriter writer) : m_writer(std::move(writer)) {}
    Result<> write(std::string_view bytes) override {
        // Sealed in place: a copy of the batch is encrypted.
        std::string piece(bytes);
        return m_writer.append(piece);
    }
    SealedWriter& writer() { return m_writer; }

private:
    SealedWriter m_writer;
};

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

struct AssetDownloads::InFlight {
    struct End {
        std::optional<AssetOutcome> outcome;
        // The lead was aborted before it had an outcome: whoever still follows
        // it asks again rather than taking its end for a failure of the file.
        bool abandoned = false;
    };
    WakeAll done;
    Guarded<End> end;
};

// The first download of an id; however it ends (an abort included), its
// followers are woken and the id is free again.
struct AssetDownloads::Lead {
    AssetDownloads& self;
    std::string id;
    std::shared_ptr<InFlight> flight;

    ~Lead() {
        {
            auto in_flight = self.m_in_flight.lock_ignoring_poison();
            auto end = flight->end.lock_ignoring_poison();
            if (!end->outcome) end->abandoned = true;
            in_flight->erase(id);
        }
        flight->done.notify_all();
    }
    void finish(const AssetOutcome& outcome) {
        flight->end.lock_ignoring_poison()->outcome = outcome;
    }
};

AssetDownloads::AssetDownloads(SealedCache& cache, std::shared_ptr<net::Client> http, log::Logger logger,
                               Executor blocking, std::string stream_base)
    : m_cache(cache),
      m_http(std::move(http)),
      m_logger(std::move(logger)),
      m_blocking(std::move(blocking)),
      m_stream_base(std::move(stream_base)) {}

AssetDownloads::~AssetDownloads() = default;

Task<AssetOutcome> AssetDownloads::download(std::string id, std::string url, KeepSet keep) {
    if (!ascii::is_hex_id(id, 32)) co_return asset_failed(std::string(kBadServerObjectId));
    const Executor executor = co_await asio::this_coro::executor;
    // Each pass leads the download or follows the one in flight; a follower
    // whose lead was aborted (its asker no longer needed the file) still
    // needs it, and asks again.
    for (;;) {
        std::shared_ptr<InFlight> flight;
        std::shared_ptr<WakeAll::Ticket> ticket;
        {
            auto in_flight = m_in_flight.lock_ignoring_poison();
            if (auto it = in_flight->find(id); it != in_flight->end()) {
                flight = it->second;
                // Registered before the outcome is looked at: a firing in between is kept.
                ticket = flight->done.listen(executor);
            } else {
                flight = std::make_shared<InFlight>();
                in_flight->emplace(id, flight);
            }
        }
        if (!ticket) {
            Lead lead{*this, id, flight};
            auto outcome = co_await fetch(id, url, keep);
            // A fetch aborted while its request was out ends with the abort's
            // failure, not the file's: its followers ask again.
            const auto cancel = co_await asio::this_coro::cancellation_state;
            if (cancel.cancelled() == asio::cancellation_type::none) lead.finish(outcome);
            co_return outcome;
        }
        if (auto followed = co_await follow(*flight, *ticket)) co_return std::move(*followed);
    }
}

Task<std::optional<AssetOutcome>> AssetDownloads::follow(InFlight& flight, WakeAll::Ticket& ticket) {
    for (;;) {
        {
            auto end = flight.end.lock_ignoring_poison();
            if (end->outcome) co_return *end->outcome;
            if (end->abandoned) co_return std::nullopt;
        }
        const auto end = co_await ticket.wait(kFollowerLimit);
        if (end == WaitEnd::timed_out) {
            auto outcome = flight.end.lock_ignoring_poison()->outcome;
            if (outcome) co_return std::move(*outcome);
            co_return asset_failed(std::string(kAssetUnreachable));
        }
    }
}

Task<AssetOutcome> AssetDownloads::fetch(std::string id, std::string url, KeepSet keep) {
    const auto began = std::chrono::steady_clock::now();
    auto check_cached = [this, &id]() -> std::optional<Result<>> {
        if (!sealed_object_present(m_cache.data_dir(), SealedKind::objects, id)) return std::nullopt;
        return touch_file(*sealed_cache_file(m_cache.data_dir(), SealedKind::objects, id));
    };
    auto cached = co_await blocking(m_blocking, check_cached);
    if (cached) {
        if (!*cached)
            log::log_event(m_logger, log::LogModule::player, log::LogLevel::warn, "asset_touch_failed", id,
                           nlohmann::json{{"error", cached->error()}});
        co_return AssetReady{object_url(m_stream_base, id)};
    }
    auto outcome = co_await fetch_uncached(id, std::move(url), std::move(keep));
    if (outcome) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        const auto path = sealed_cache_file(m_cache.data_dir(), SealedKind::objects, id);
        std::error_code ec;
        const auto bytes = path ? fs::file_size(*path, ec) : 0;
        log::log_event(m_logger, log::LogModule::player, log::LogLevel::info, "ambient_cached", id,
                       nlohmann::json{{"bytes", ec ? 0 : bytes}, {"downloadMs", ms.count()}});
    }
    co_return outcome;
}

Task<AssetOutcome> AssetDownloads::fetch_uncached(std::string id, std::string url, KeepSet keep) {
    if (!is_allowed_asset_url(url)) co_return asset_failed(std::string(kBadAssetUrl));

    // Redirects are followed by the download, so that every hop meets the URL rule.
    net::DownloadPlan plan;
    plan.request = net::build_request(m_http, net::Method::get, url);
    plan.request.timeout = kRequestLimit;
    plan.rules.redirect_allowed = is_allowed_asset_url;
    plan.rules.max_redirects = kMaxRedirects;
    plan.limit = kAssetBodyLimit;
    plan.pool = m_blocking;
    plan.open = [this, &id]() -> Result<std::unique_ptr<net::BodyFile>> {
        return std::make_unique<SealedBody>(TRY(SealedWriter::open(m_cache, SealedKind::objects, id)));
    };
    auto done = co_await net::download_to_file(std::move(plan));
    if (!done) {
        const auto& failure = done.error();
        switch (failure.kind) {
            case net::DownloadError::unreachable:
            case net::DownloadError::too_many_redirects: co_return asset_failed(std::string(kAssetUnreachable));
            case net::DownloadError::bad_redirect: co_return asset_failed(std::string(kBadAssetUrl));
            case net::DownloadError::refused:
                if (failure.status == 404) co_return fail(AssetError::gone, std::string(kAssetGone));
                if (failure.status == 403) co_return fail(AssetError::refused, refusal_text(403));
                co_return asset_failed(refusal_text(failure.status));
            case net::DownloadError::broken: co_return asset_failed(std::string(net::gateway::kBodyBroken));
            case net::DownloadError::too_large: co_return asset_failed(std::string(net::gateway::kBodyTooLarge));
            case net::DownloadError::not_opened:
            case net::DownloadError::not_written: co_return asset_failed(failure.text);
        }
    }
    SealedWriter* writer = &static_cast<SealedBody&>(*done->file).writer();

    // Rename and prune under one lock: another download's prune cannot
    // count this file before it is whole, nor remove it right after.
    auto seal_and_prune = [this, writer, &id, &keep]() -> Result<> {
        std::lock_guard lock(m_cache.objects_lock());
        TRY(writer->commit());
        return prune_locked(m_cache, id, keep);
    };
    auto stored = co_await blocking(m_blocking, seal_and_prune);
    if (!stored) co_return asset_failed(stored.error());
    co_return AssetReady{object_url(m_stream_base, id)};
}

}  // namespace tulv::characters
