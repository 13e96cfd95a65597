// Turns a verified component archive into a complete component folder inside
// a fresh staging folder: every entry at its own relative path, names that
// would leave the folder refused, within limits on the number of entries and
// the inflated bytes, then the required-file check and `installed.json`.
//
// Entries never become links: a link entry is a plain file holding the link's
// text. A file gets mode 0755 when the archive gave it any execute bit on
// Unix, else 0644; never setuid, setgid or sticky.
//
// `extract_component` blocks (the install runs it on the blocking pool);
// `check_archive_path` is pure. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "components/kind.h"

namespace tulv::components {

inline constexpr std::string_view kArchivePathIllegal = "压缩包路径非法：";
inline constexpr std::string_view kArchivePathEmpty = "压缩包路径为空。";
inline constexpr std::string_view kArchiveOverLimit = "组件包超出限制。";
inline constexpr std::string_view kIncomplete = "组件内容不完整。";
inline constexpr std::string_view kInstalledFile = "installed.json";

// The record of an installed component, `installed.json` in its folder.
struct InstalledMeta {
    std::string version;
    std::string sha256;
    bool operator==(const InstalledMeta&) const = default;
};

// Four lines: brace, "version", "sha256", brace; no line feed at the end.
std::string installed_json(const InstalledMeta& meta);
// The folder's `installed.json` when it reads as the record (both keys).
std::optional<InstalledMeta> read_installed_meta(const std::filesystem::path& folder);

struct ExtractLimits {
    std::uint64_t entries = 20'000;
    // The inflated bytes of all entries together.
    std::uint64_t total_bytes = 2ull * 1024 * 1024 * 1024;
};

// The entry name as a relative path: both "/" and "\" separate, "." is
// dropped; a drive, a UNC or device prefix, a root, "..", or a NUL refuse it
// with "压缩包路径非法：" and the name; no component left gives "压缩包路径为空。".
Result<std::filesystem::path> check_archive_path(std::string_view name);

// Every entry of the archive under `staging` (created), nothing more: the
// paths, links, modes and limits as above. The staging folder is left with
// whatever was written when it fails.
Result<> extract_archive(const std::filesystem::path& archive, const std::filesystem::path& staging,
                         const ExtractLimits& limits = {});

// The extraction (see the header's paragraph); the staging folder is left
// with whatever was written when it fails: the caller removes it.
Result<> extract_component(const std::filesystem::path& archive, const std::filesystem::path& staging,
                           ComponentKind kind, const InstalledMeta& meta, const ExtractLimits& limits = {});

}  // namespace tulv::components
