// The trust check of a release archive, made after the download, again when
// a staged archive is reused, and once more at the exit right before the
// program folder is switched: the SHA-256 the address names (when it names
// one) and the minisign signature against the build's key. Every failure is
// the one sentence "更新包校验失败。". `digest_file` blocks (blocking pool or
// the exit); the rest is pure.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "components/digests.h"
#include "components/release.h"

namespace tulv::components {

inline constexpr std::string_view kReleaseCheckFailed = "更新包校验失败。";

struct ArchiveDigests {
    std::string sha256;  // 64 lower-case hex digits
    Blake2bDigest blake2b{};
};

// Both digests of a file, read in pieces.
Result<ArchiveDigests> digest_file(const std::filesystem::path& file);

// The digest the address names must be the file's; the signature must be
// the release's and verify against `public_key`.
Result<> verify_release_archive(const ArchiveDigests& digests, const Release& release, std::string_view public_key);

}  // namespace tulv::components
