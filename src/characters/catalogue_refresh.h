// Fetching the character catalogue from the account service and keeping the
// last good copy in `catalog.json`, and the authenticated, size-limited GET
// (`get_character_resource`) through which the catalogue and the owned list
// are fetched.
//
// Refreshes run on the shared runtime and may overlap (the start-up task,
// several commands, a language change). Each takes a generation when it
// starts; the rename that stores its list happens only when no later
// refresh has stored one already, so a slow refresh in the old language never
// replaces the list of a newer one. File work runs on the blocking pool.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "net/service_context.h"

namespace tulv::characters::catalogue_refresh {

inline constexpr std::string_view kUnreachable = "暂时无法连接服务，人物清单未能更新。";
inline constexpr std::string_view kNoFolder = "无法创建人物缓存目录。";
inline constexpr std::string_view kNotWritten = "无法写入人物缓存。";
inline constexpr std::size_t kCatalogueLimit = 1'048'576;

// "服务端拒绝了人物请求（<status>）。"
std::string refused_text(std::uint16_t status);

// GETs `path` (path and query after the base URL) with the bearer token and a
// total limit of 30 s; the 2xx body up to `limit` bytes, or the sentence.
Task<Result<std::string>> get_character_resource(net::ServiceHandle app, std::string path, std::size_t limit);

// "/api/characters?locale=" and the tag, percent-encoded.
std::string catalogue_path(std::string_view locale);

// Fetches, reads and checks the catalogue for `locale` and stores it as
// `catalog.json` under the application's data folder (file work on `pool`).
// A failure at any step leaves the previous file as it was.
Task<Result<>> refresh_character_catalogue(net::ServiceHandle app, Executor pool, std::string locale);

// Stores the checked list's text unless a later refresh (by `generation`)
// stored one already; then this one counts as done. Blocking.
Result<> store_catalogue(const std::filesystem::path& data_dir, std::uint64_t generation, const std::string& text);
// A new refresh generation, above every earlier one.
std::uint64_t next_generation();

}  // namespace tulv::characters::catalogue_refresh
