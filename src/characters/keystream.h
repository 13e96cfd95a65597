// The cipher of sealed media: AES-256 in counter mode (NIST SP 800-38A) with
// the object's 16-byte initialisation vector as the first counter block. The
// counter block of block k is the vector read as one unsigned 128-bit
// big-endian number plus k, modulo 2^128, so a file can be decrypted from any
// byte without touching the bytes before it.
//
// Any thread; a keystream is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/result.h"

struct evp_cipher_ctx_st;

namespace tulv::characters {

using CacheKey = std::array<unsigned char, 32>;
using ObjectIv = std::array<unsigned char, 16>;

inline constexpr std::string_view kBadObjectId = "素材标识无效。";

// The vector of an object id: its first 32 characters as hexadecimal (either
// case), two per byte; "素材标识无效。" when there are fewer or one is not hex.
Result<ObjectIv> object_iv(std::string_view id);

// The counter block of 16-byte block number `block` (wraps at 2^128).
ObjectIv counter_block(const ObjectIv& iv, std::uint64_t block);

class Keystream {
public:
    // Positioned so that the next byte combined is byte `offset` of the object.
    static Result<Keystream> open(const CacheKey& key, const ObjectIv& iv, std::uint64_t offset);

    Keystream(Keystream&&) noexcept;
    Keystream& operator=(Keystream&&) noexcept;
    ~Keystream();

    // Combines the next bytes of the keystream into `bytes` in place (the same
    // step encrypts and decrypts).
    Result<> apply(std::span<char> bytes);

private:
    struct Free {
        void operator()(evp_cipher_ctx_st* ctx) const;
    };
    explicit Keystream(std::unique_ptr<evp_cipher_ctx_st, Free> ctx);
    std::unique_ptr<evp_cipher_ctx_st, Free> m_ctx;
};

}  // namespace tulv::characters
