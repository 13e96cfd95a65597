#include "characters/keystream.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>

#include "base/ascii.h"

namespace tulv::characters {
namespace {

constexpr std::string_view kCipherFailed = "无法读取人物素材缓存。";

}  // namespace

Result<ObjectIv> object_iv(std::string_view id) {
    if (id.size() < 32) return fail(std::string(kBadObjectId));
    ObjectIv iv{};
    for (std::size_t i = 0; i < iv.size(); ++i) {
        const int high = ascii::hex_value(id[2 * i]);
        const int low = ascii::hex_value(id[2 * i + 1]);
        if (high < 0 || low < 0) return fail(std::string(kBadObjectId));
        iv[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return iv;
}

ObjectIv counter_block(const ObjectIv& iv, std::uint64_t block) {
    ObjectIv out = iv;
    // Big-endian addition from the last byte; the carry runs through all 16
    // bytes, so the low 64 bits overflow into the high ones.
    unsigned carry = 0;
    for (int i = 15; i >= 0; --i) {
        const unsigned add = static_cast<unsigned>(block & 0xff) + carry + out[static_cast<std::size_t>(i)];
        out[static_cast<std::size_t>(i)] = static_cast<unsigned char>(add & 0xff);
        carry = add >> 8;
        block >>= 8;
    }
    return out;
}

void Keystream::Free::operator()(evp_cipher_ctx_st* ctx) const { EVP_CIPHER_CTX_free(ctx); }

Keystream::Keystream(std::unique_ptr<evp_cipher_ctx_st, Free> ctx) : m_ctx(std::move(ctx)) {}
Keystream::Keystream(Keystream&&) noexcept = default;
Keystream& Keystream::operator=(Keystream&&) noexcept = default;
Keystream::~Keystream() = default;

Result<Keystream> Keystream::open(const CacheKey& key, const ObjectIv& iv, std::uint64_t offset) {
    std::unique_ptr<evp_cipher_ctx_st, Free> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail(std::string(kCipherFailed));
    // OpenSSL's counter mode increments the whole 16-byte block big-endian,
    // which is exactly the counter arithmetic of the file format.
    const auto first = counter_block(iv, offset / 16);
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, key.data(), first.data()) != 1)
        return fail(std::string(kCipherFailed));
    Keystream stream(std::move(ctx));
    std::array<char, 16> skip{};
    TRY(stream.apply(std::span<char>(skip.data(), offset % 16)));
    return stream;
}

Result<> Keystream::apply(std::span<char> bytes) {
    while (!bytes.empty()) {
        const int step = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX / 2));
        auto* data = reinterpret_cast<unsigned char*>(bytes.data());
        int written = 0;
        if (EVP_EncryptUpdate(m_ctx.get(), data, &written, data, step) != 1 || written != step)
            return fail(std::string(kCipherFailed));
        bytes = bytes.subspan(static_cast<std::size_t>(step));
    }
    return {};
}

}  // namespace tulv::characters
