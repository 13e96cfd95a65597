#include "components/signature.h"

#include <gtest/gtest.h>

#include <functional>

#include "shell/config.h"
#include "base/read_file.h"
#include "base/text.h"
#include "support/dev_service_components.h"
#include "support/test_helpers.h"

namespace tulv::components {
namespace {

using testing::show;

Blake2bDigest blake2b_of(std::string_view bytes) {
    Digest digest(Digest::Kind::blake2b512);
    digest.update(bytes);
    return blake2b_bytes(digest);
}

Result<> check(std::string_view key_text, std::string_view signature_text, std::string_view bytes) {
    const auto key = TRY(read_public_key(key_text));
    const auto signature = TRY(read_signature(signature_text));
    return verify_signature(key, signature, blake2b_of(bytes));
}

// The archive signed by the build's key, then one thing changed per case.
TEST(ComponentSignature, OnlyTheBuildKeysPrehashedSignatureOfTheseBytesPasses) {
    testing::TempDir dir;
    const std::string bytes = "the archive's bytes";
    const auto file = dir / "archive.zip";
    testing::write_file(file, bytes);
    const auto other_key = testing::make_key_pair(dir / "other");
    ASSERT_TRUE(other_key) << other_key.error();
    const auto good = testing::sign_file(file, testing::dev_secret_key());
    const auto foreign = testing::sign_file(file, *other_key);
    const auto legacy = testing::sign_file(file, testing::dev_secret_key(), true);
    ASSERT_TRUE(good && foreign && legacy);

    std::string changed_comment = *good;
    text::replace_all(changed_comment, "trusted comment: tulv", "trusted comment: TULV");
    std::string flipped = bytes;
    flipped[3] ^= 1;
    const std::string key(shell::config::updater_public_key());

    struct Case {
        std::string name;
        std::string key;
        std::string signature;
        std::string bytes;
        std::string want;
    };
    const Case cases[] = {
        {"good", key, *good, bytes, "ok"},
        {"another key", key, *foreign, bytes, "error: 组件签名校验失败。"},
        {"one byte of the archive changed", key, *good, flipped, "error: 组件签名校验失败。"},
        {"trusted comment changed", key, changed_comment, bytes, "error: 组件签名校验失败。"},
        {"the bytes signed, not their digest", key, *legacy, bytes, "error: 组件签名校验失败。"},
        {"no key", "", *good, bytes, "error: 组件签名校验失败。"},
        {"no signature", key, "", bytes, "error: 组件签名校验失败。"},
        {"key as the public-key file", read_file(testing::dev_public_key_file()).value_or(""), *good, bytes, "ok"},
        {"signature as base64", key,
         text::base64(reinterpret_cast<const unsigned char*>(good->data()), good->size()), bytes, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(check(c.key, c.signature, c.bytes)), c.want);
    }
}

}  // namespace
}  // namespace tulv::components
