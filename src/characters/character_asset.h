// Storing one character medium (an idle clip a character card plays, also
// before sign-in) in the characters folder of the sealed cache, and the
// local address the pages play it from. The download goes straight to the
// medium's address, not through the account service and without the bearer
// token. Addresses pass the gateway's transport rule (https, or http to a
// loopback host), and so does every redirect, which is followed here, never
// by the client. Runs on the shared runtime; sealing runs on the blocking
// pool.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "characters/asset_download.h"
#include "characters/catalog.h"
#include "net/http_client.h"

namespace tulv::characters {
class SealedCache;
}

namespace tulv::characters::character_asset {

inline constexpr std::string_view kBadMedium = "素材标识或地址无效。";
inline constexpr std::string_view kNoAnswer = "暂时无法连接素材服务。";
inline constexpr std::string_view kNotSaved = "保存人物素材失败。";
inline constexpr std::size_t kIdleLimit = 33'554'432;
inline constexpr int kMaxRedirects = 10;

// "素材服务拒绝了请求（<status>）。"
std::string refused_text(std::uint16_t status);

// The medium is a version-7 hex id and its address begins with "https://"
// or "http://" and passes the transport rule.
bool medium_valid(const catalog::MediaLink& medium);

struct AssetPlace {
    SealedCache& cache;
    // The client must not follow redirects (App::media_http).
    std::shared_ptr<net::Client> http;
    Executor blocking;
    // What `object_url` puts before "/object/".
    std::string stream_base;
    // The character on the desktop: her catalogue media survive the prune
    // that follows a new medium.
    std::optional<std::string> shown;
};

// The ids of a character's media in the stored catalogue (portrait, idle
// clip, room); none when she is not listed. Blocks on the disk.
KeepSet catalogue_media(const std::filesystem::path& data_dir, std::string_view character);

// The medium's local address: at once when its sealed file is there (the
// address given is then not fetched; the file counts as just used), else
// after a GET of at most `limit` body bytes within 60 s, sealing on the
// blocking pool and a prune of the characters folder. A prune that fails
// leaves the medium saved.
Task<Result<std::string>> save_character_asset(AssetPlace place, catalog::MediaLink medium, std::size_t limit);

}  // namespace tulv::characters::character_asset
