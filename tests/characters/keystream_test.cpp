#include "characters/keystream.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "support/test_helpers.h"

#include <string>
#include <vector>

namespace tulv::characters {
namespace {

using u128 = unsigned __int128;

CacheKey test_key() {
    CacheKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(0xa0 + i);
    return key;
}

ObjectIv iv_of(u128 value) {
    ObjectIv iv{};
    for (int i = 15; i >= 0; --i, value >>= 8) iv[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value);
    return iv;
}

u128 make_u128(std::uint64_t high, std::uint64_t low) { return (u128(high) << 64) | low; }

// The keystream as the format defines it, built independently of the code
// under test: AES-256-ECB of each counter block iv + k (mod 2^128).
std::string reference_keystream(const CacheKey& key, u128 iv, std::size_t length) {
    std::string counters;
    for (std::size_t k = 0; k * 16 < length; ++k) {
        const auto block = iv_of(iv + k);
        counters.append(reinterpret_cast<const char*>(block.data()), block.size());
    }
    std::string out(counters.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int written = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &written,
                      reinterpret_cast<const unsigned char*>(counters.data()), static_cast<int>(counters.size()));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(length);
    return out;
}

TEST(SealedKeystream, MatchesCounterBlocksFromAnyOffset) {
    const u128 kIvs[] = {
        make_u128(0x0123456789abcdef, 0xfedcba9876543210),
        // The low half all ones: the next block carries into the high half.
        make_u128(0x0000000000000001, 0xffffffffffffffff),
        make_u128(0x0000000000000001, 0xfffffffffffffffe),
        // All ones: the counter wraps to zero at 2^128.
        make_u128(0xffffffffffffffff, 0xffffffffffffffff),
    };
    const std::size_t kOffsets[] = {0, 17, 100};
    constexpr std::size_t kLength = 100;
    const auto key = test_key();
    for (const auto iv : kIvs) {
        const auto whole = reference_keystream(key, iv, 256);
        for (const auto offset : kOffsets) {
            SCOPED_TRACE(offset);
            auto stream = Keystream::open(key, iv_of(iv), offset);
            ASSERT_TRUE(stream.has_value()) << stream.error();
            std::string zeros(kLength, '\0');
            // In two uneven steps: the position carries over between calls.
            ASSERT_TRUE(stream->apply(std::span<char>(zeros.data(), 5)));
            ASSERT_TRUE(stream->apply(std::span<char>(zeros.data() + 5, kLength - 5)));
            EXPECT_EQ(zeros, whole.substr(offset, kLength));
        }
    }
}

TEST(SealedKeystream, CounterBlockCarriesAndWraps) {
    struct Case {
        u128 iv;
        std::uint64_t block;
        u128 want;
    };
    const Case cases[] = {
        {make_u128(0, 0xffffffffffffffff), 1, make_u128(1, 0)},
        {make_u128(0xffffffffffffffff, 0xffffffffffffffff), 1, 0},
        {make_u128(0xffffffffffffffff, 0xffffffffffffffff), 3, 2},
        {make_u128(5, 0xfffffffffffffff0), 0x20, make_u128(6, 0x10)},
    };
    for (const auto& c : cases) EXPECT_EQ(counter_block(iv_of(c.iv), c.block), iv_of(c.want));
}

TEST(SealedKeystream, ObjectIdGivesTheVectorOrIsRefused) {
    EXPECT_EQ(object_iv("000102030405060708090a0b0c0d0e0f"),
              (ObjectIv{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    // Readers take either case and ignore what follows the first 32.
    EXPECT_EQ(object_iv("000102030405060708090A0B0C0D0E0Fxyz"), object_iv("000102030405060708090a0b0c0d0e0f"));
    for (std::string_view bad : {"000102030405060708090a0b0c0d0e0", "000102030405060708090a0b0c0d0e0g", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(testing::error_text(object_iv(bad)), "素材标识无效。");
    }
}

}  // namespace
}  // namespace tulv::characters
