// The trust check of a release archive, made after the download, again when
// a staged archive is reused, and once more at the exit right before the
// program folder is switched: the SHA-256 the address names (when it names
// one), the minisign signature against the build's key, and the version the
// signature's trusted comment names ("Tulv <version>", as the release script
// signs it), which must be the document's. The document itself is not
// signed: without that last check an older signed archive could be offered
// under a newer number, installed in a folder of that name, and then keep
// every real release below it out as not newer. A failed digest or
// signature is the one sentence "更新包校验失败。"; another version says
// which one was signed. `digest_file` blocks (blocking pool or the exit);
// the rest is pure.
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
inline constexpr std::string_view kSignedVersionDiffers = "更新包签名里的版本和发布说明写的不一样：";
// The trusted comment a release's signature carries.
std::string signed_release_comment(std::string_view version);

struct ArchiveDigests {
    std::string sha256;  // 64 lower-case hex digits
    Blake2bDigest blake2b{};
};

// Both digests of a file, read in pieces.
Result<ArchiveDigests> digest_file(const std::filesystem::path& file);

// The digest the address names must be the file's; the signature must be
// the release's, verify against `public_key` and name the release's version.
Result<> verify_release_archive(const ArchiveDigests& digests, const Release& release, std::string_view public_key);

}  // namespace tulv::components
