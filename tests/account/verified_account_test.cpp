#include "account/verified_account.h"

#include <gtest/gtest.h>

namespace tulv::account {
namespace {

constexpr const char* kVerifiedId = "0190f3a2b4c57d1e8f9a0b1c2d3e4f50";

TEST(VerifiedProfile, AnswersACopyOrWhyNot) {
    VerifiedAccount verified;
    auto show_profile = [&] {
        auto account = verified_profile(verified);
        return account ? "ok: " + account->display_name : "error: " + account.error();
    };
    EXPECT_EQ(show_profile(), "error: " + std::string(kNoVerifiedProfile));
    Account account;
    account.id = kVerifiedId;
    account.display_name = "Mei";
    **verified.slot.lock() = account;
    const auto copy = verified_profile(verified);
    (**verified.slot.lock())->display_name = "changed in place";
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->display_name, "Mei");
    EXPECT_EQ(show_profile(), "ok: changed in place");
    **verified.slot.lock() = std::nullopt;
    EXPECT_EQ(show_profile(), "error: " + std::string(kNoVerifiedProfile));
    verified.slot.lock()->poison();
    EXPECT_EQ(show_profile(), "error: " + std::string(kProfileStateBroken));
}

}  // namespace
}  // namespace tulv::account
