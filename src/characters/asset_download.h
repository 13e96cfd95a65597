// Fetching one character medium into the sealed cache and keeping the
// downloaded-media folder at 256 MiB or less.
//
// `AssetDownloads::download` takes an object id and its URL (https, or http
// to a loopback host only; redirects by the same rule, followed here, never
// by the client), reads the whole body (128 MiB at most), seals it through a
// temporary file and prunes the folder under the cache's objects lock. A
// medium already cached costs one attribute read and a time stamp, in the
// calling task. Two downloads of one id each fetch and seal it; the later
// rename replaces the earlier whole file.
//
// Pruning removes the least recently written or used files first until the
// folder holds 256 MiB or less; the file just written and the ids in the keep
// set (media on screen) always stay, so only they may leave it above.
//
// Threads: `download` is a coroutine on the runtime (sealing and pruning go
// to the blocking pool, the cache check and its time stamp stay in the task);
// `prune_asset_cache` blocks. Any thread. The downloads
// object and its cache outlive every download started on them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "characters/sealed_cache.h"
#include "log/logger.h"
#include "net/http_client.h"
#include "net/redirect.h"

namespace tulv::characters {

inline constexpr std::uint64_t kObjectsFolderLimit = 256ull * 1024 * 1024;
inline constexpr std::uint64_t kAssetBodyLimit = 128ull * 1024 * 1024;

inline constexpr std::string_view kBadAssetUrl = "服务器素材地址无效。";
inline constexpr std::string_view kAssetUnreachable = "连不上素材服务，人物素材未能更新。";
inline constexpr std::string_view kAssetGone = "人物素材已不在服务器上。";
inline constexpr std::string_view kCacheFolderUnreadable = "无法读取素材缓存目录。";
inline constexpr std::string_view kCacheEntryUnreadable = "无法读取素材缓存。";
inline constexpr std::string_view kPruneFailed = "清理过期素材缓存失败。";
inline constexpr std::string_view kAssetNotSaved = "保存人物素材失败。";

struct AssetReady {
    std::string url;  // object_url
    bool operator==(const AssetReady&) const = default;
};
// Why a medium is not ready: it failed (its words say whether asking again
// can help), or the media service refused the object: `gone` (404) or
// `refused` (403).
enum class AssetError { failed, gone, refused };
using AssetOutcome = KindedResult<AssetReady, AssetError>;

// The status the media service refused with; 0 for a failure.
inline constexpr std::uint16_t refusal_status(AssetError kind) {
    switch (kind) {
        case AssetError::gone: return 404;
        case AssetError::refused: return 403;
        case AssetError::failed: break;
    }
    return 0;
}

// Ids of media that must survive a prune (what is on screen).
using KeepSet = std::set<std::string, std::less<>>;

// True for an https URL, or an http one whose host is a loopback address.
using net::is_allowed_asset_url;

// Where a redirect from `from` leads (fragment dropped), or none for an
// address that does not resolve.
using net::redirect_target;

// The client configuration downloads expect: the service client's, but
// redirects come back to `download`, which checks each hop.
net::ClientConfig asset_client_config();

// Removes the oldest prunable files of the objects folder (32 or 64 hex
// digits, regular, not a link) until it holds 256 MiB or less; `written` and
// the keep set stay. A file another prune removed first counts as removed.
// Takes the cache's objects lock.
Result<> prune_asset_cache(SealedCache& cache, std::string_view written, const KeepSet& keep);

// The same rule for the characters folder, so that browsing characters and
// creating them cannot fill the disk: oldest first until it holds
// `kCharactersFolderLimit` or less, `written` and the keep set (what the
// shown character uses) staying. Takes the cache's characters lock.
inline constexpr std::uint64_t kCharactersFolderLimit = 256ull * 1024 * 1024;
Result<> prune_character_media(SealedCache& cache, std::string_view written, const KeepSet& keep);

class AssetDownloads {
public:
    // `http` must not follow redirects itself (asset_client_config);
    // `stream_base` is what `object_url` puts before "/object/".
    AssetDownloads(SealedCache& cache, std::shared_ptr<net::Client> http, log::Logger logger, Executor blocking,
                   std::string stream_base);
    ~AssetDownloads();
    AssetDownloads(const AssetDownloads&) = delete;
    AssetDownloads& operator=(const AssetDownloads&) = delete;

    Task<AssetOutcome> download(std::string id, std::string url, KeepSet keep = {});

private:
    SealedCache& m_cache;
    std::shared_ptr<net::Client> m_http;
    log::Logger m_logger;
    Executor m_blocking;
    std::string m_stream_base;
};

}  // namespace tulv::characters
