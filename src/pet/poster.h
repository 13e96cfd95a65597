// The pet window's still frames: one image per clip, named by the clip's
// object id, in <data>/work/cache/posters, stored exactly as the page sent
// it (WebP or PNG, 8 KiB to 2 MiB, told apart by their first bytes only).
// The names and the signature test are shared with the media protocol and
// the sealed media cache.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace tulv::pet {

inline constexpr std::size_t kPosterMinBytes = 8 * 1024;
inline constexpr std::size_t kPosterMaxBytes = 2 * 1024 * 1024;

// Exactly 32 characters of 0-9 and a-f: a medium's object id.
bool is_object_id_name(std::string_view name);

// "image/webp" or "image/png" by the signature (WebP first), else none.
std::optional<std::string_view> image_mime_by_signature(std::string_view bytes);

// A frame the page may store: an object id, 8 KiB to 2 MiB, WebP or PNG.
bool check_poster(std::string_view id, std::string_view bytes);

// <data>/work/cache/posters/<id>; anything but an object id is refused
// ("静帧数据无效。"), so no name reaches outside the folder.
Result<std::filesystem::path> poster_path(const std::filesystem::path& data_dir, std::string_view id);

}  // namespace tulv::pet
