// The minisign signature check of downloaded archives: Ed25519 over the
// BLAKE2b-512 digest of the file (the prehashed form; the older form that
// signs the bytes themselves is refused), and the global signature over the
// signature and its trusted comment, so that the comment cannot be swapped
// either. Keys and signatures are read from minisign's own texts. Every
// failure is the one sentence "组件签名校验失败。": which part failed is of no
// use to the player and the archive is refused either way. Pure (the digest
// is taken while the archive downloads); any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "components/digests.h"

namespace tulv::components {

inline constexpr std::string_view kSignatureFailed = "组件签名校验失败。";

struct MinisignKey {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// A public key: the base64 line of a minisign public-key file, that file's
// whole text, or the base64 of that text (the build setting's form).
Result<MinisignKey> read_public_key(std::string_view text);

// A signature file's text (untrusted comment, signature line, trusted
// comment, global signature), or the base64 of that text.
Result<MinisignSignature> read_signature(std::string_view text);

// Checks the signature of a file whose BLAKE2b-512 digest is given.
Result<> verify_signature(const MinisignKey& key, const MinisignSignature& signature, const Blake2bDigest& digest);

}  // namespace tulv::components
