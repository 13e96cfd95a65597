// Where a received file lands: a harmless name made from the offered one, a
// free name reserved in the folder by exclusive creation, the part file the
// bytes arrive in, and the final rename. Received files never overwrite
// anything, never follow a planted link and never carry an execute bit.
//
// Blocking (file system): the blocking pool or a thread that may block; any
// number at once (the exclusive creation keeps two landings apart).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"

namespace tulv::drops {

inline constexpr std::string_view kTooManyNames = "下载目录里重名的文件太多。";
inline constexpr unsigned kReceivedFileMode = 0644;

// The last '/' or '\' segment, controls and * : < > ? | " replaced by '_',
// white space then '.' trimmed at both ends, "file" when empty, at most 180
// scalars.
std::string safe_file_name(std::string_view name);

// Stem and extension of a final component, as paths split them.
std::pair<std::string, std::string> split_extension(std::string_view name);

// Reserves `name`, else "stem (n).ext" for n up to 9999, by creating an empty
// file exclusively (links are never followed). Any error but "exists" ends
// the search unchanged.
Result<std::filesystem::path> unique_download_path(const std::filesystem::path& folder, std::string_view name);

bool is_image_name(std::string_view name);

// ".tulv-<session>-<index>.part" in the folder.
std::filesystem::path part_file_path(const std::filesystem::path& folder, std::string_view session, std::size_t index);

// Creates the part file exclusively, 0644, never through a link: the session
// id in its name is random, so an existing one can only have been planted.
// Gives the open descriptor.
Result<int> create_part_file(const std::filesystem::path& path);

// Moves the complete part file (in `folder`) onto a free name made from
// `name`: the final path, or 507 (no name) or 500 (the move failed; the
// reserved name is removed). The part file itself is left to the caller.
std::variant<std::filesystem::path, unsigned> land_received_file(const std::filesystem::path& staged,
                                                                 const std::filesystem::path& folder,
                                                                 std::string_view name);

// Moves a staged file (a friend delivery's inbox copy) onto a free name made
// from `name` in `folder`, copying it where a rename cannot (another file
// system) and then removing it. Only the empty file reserved here is ever
// replaced; the reserved name is removed again when the move fails. The final
// path, or the error's text (kTooManyNames when no name is free).
Result<std::filesystem::path> move_staged_file(const std::filesystem::path& staged, const std::filesystem::path& folder,
                                               std::string_view name);

}  // namespace tulv::drops
