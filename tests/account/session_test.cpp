#include "account/session.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace tulv::account {
namespace {

TEST(SessionState, OneSignInExchangeAtATime) {
    Session session;
    auto first = session.try_begin_sign_in();
    ASSERT_TRUE(first);
    EXPECT_FALSE(session.try_begin_sign_in());
    first.reset();
    EXPECT_TRUE(session.try_begin_sign_in());
}

TEST(SessionState, RestoreStateReportsChangesOnly) {
    Session session;
    EXPECT_EQ(session.restore_state(), std::nullopt);
    EXPECT_FALSE(session.set_restore_state(std::nullopt));
    EXPECT_TRUE(session.set_restore_state(RestoreState::offline));
    EXPECT_FALSE(session.set_restore_state(RestoreState::offline));
    EXPECT_TRUE(session.set_restore_state(RestoreState::connecting));
    EXPECT_EQ(session.restore_state(), RestoreState::connecting);
    EXPECT_TRUE(session.set_restore_state(std::nullopt));

    EXPECT_EQ(write_restore_state(RestoreState::connecting), "connecting");
    EXPECT_EQ(write_restore_state(RestoreState::offline), "offline");
    EXPECT_EQ(write_restore_state(RestoreState::update_required), "update_required");
    EXPECT_EQ(write_restore_state(RestoreState::failed), "failed");
    EXPECT_EQ(write_restore_state(std::nullopt), nullptr);
    EXPECT_EQ(write_restore_state(static_cast<RestoreState>(9)), nullptr);
}

TEST(SessionState, IdentityNeedsASignedInSession) {
    Session session;
    auto show_identity = [&] {
        auto identity = session.verified_account_identity();
        return identity ? "ok: " + identity->endpoint + " " + identity->account_id : "error: " + identity.error();
    };
    EXPECT_EQ(show_identity(), "error: " + std::string(kNotSignedIn));
    session.set_signed_in(true);
    EXPECT_EQ(show_identity(), "error: " + std::string(kNoVerifiedIdentity));
    ASSERT_TRUE(session.set_identity(SessionIdentity{"https://api.example", "acc-1"}));
    EXPECT_EQ(show_identity(), "ok: https://api.example acc-1");
    EXPECT_TRUE(session.set_signed_in(false));
    EXPECT_EQ(show_identity(), "error: " + std::string(kNotSignedIn));
}

}  // namespace
}  // namespace tulv::account
