#include "components/release_verify.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "base/fd.h"
#include "base/text.h"
#include "components/signature.h"
#include "components/texts.h"

namespace tulv::components {

Result<ArchiveDigests> digest_file(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(with_cause("无法读取更新包：", text::errno_text(errno)));
    Digest sha256(Digest::Kind::sha256);
    Digest blake2b(Digest::Kind::blake2b512);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const auto n = read_some(fd.get(), buffer);
        if (!n) return fail(with_cause("无法读取更新包：", text::errno_text(n.error())));
        if (*n == 0) break;
        const std::string_view piece(buffer.data(), *n);
        sha256.update(piece);
        blake2b.update(piece);
    }
    return ArchiveDigests{sha256_hex(sha256), blake2b_bytes(blake2b)};
}

std::string signed_release_comment(std::string_view version) { return "Tulv " + std::string(version); }

Result<> verify_release_archive(const ArchiveDigests& digests, const Release& release, std::string_view public_key) {
    const auto refused = [] { return fail(std::string(kReleaseCheckFailed)); };
    if (const auto expected = expected_release_digest(release.url); expected && *expected != digests.sha256)
        return refused();
    const auto key = read_public_key(public_key);
    const auto signature = read_signature(release.signature);
    if (!key || !signature || !verify_signature(*key, *signature, digests.blake2b)) return refused();
    if (signature->trusted_comment != signed_release_comment(release.version))
        return fail(with_cause(kSignedVersionDiffers, signature->trusted_comment));
    return {};
}

}  // namespace tulv::components
