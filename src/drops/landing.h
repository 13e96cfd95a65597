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
#include "drops/drops_api.h"

namespace tulv::drops {

inline constexpr std::string_view kTooManyNames = "下载目录里重名的文件太多。";
inline constexpr unsigned kReceivedFileMode = 0644;

// The last '/' or '\' segment, controls and * : < > ? | " replaced by '_',
// the marks and embeddings that turn the text's direction (U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069) dropped, white space then '.' trimmed
// at both ends, at most 180 scalars; "file" when nothing but white space and
// dots is left.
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

inline constexpr std::string_view kDiskFull = "下载目录所在的磁盘已满。";

// Whether a name is one of the part files this program writes into the
// Downloads folder: ".tulv-<32 hex>-<n>.part" (LAN receives),
// ".tulv-friend-<id>-<n>.part" (friend downloads) or
// ".tulv-landing-<32 hex>.part" (copies of friend deliveries).
bool is_own_part_file_name(std::string_view name);

// Removes the plain files of `folder` whose names `is_own_part_file_name`
// accepts: what receives and landings cut short by the end of the process
// left behind. Nothing else is touched. Gives the first removal's error; a
// folder that does not exist is no error.
Result<> remove_own_part_files(const std::filesystem::path& folder);

// Moments of `move_staged_file` on its copying road, for tests that stop a
// process there.
enum class LandingMoment {
    // The first piece of a file is in its part file.
    copying,
    // The copy lies under its final name; the staged file is still there.
    placed,
};

// What tests put in the copying road (through the host's `landing_probe`):
// `at` is told each moment, `write` stands for write(2) on the part file (a
// full disk at a chosen byte), and `copy_always` copies even where a rename
// would do.
class LandingProbe {
public:
    virtual ~LandingProbe() = default;

    virtual void at(LandingMoment moment) const = 0;
    virtual long write(int fd, const char* bytes, std::size_t size) const = 0;
    virtual bool copy_always() const = 0;
};

}  // namespace tulv::drops
