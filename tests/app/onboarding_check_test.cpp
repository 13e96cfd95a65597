#include "core/onboarding_check.h"

#include <gtest/gtest.h>

#include "shell/dark_window.h"
#include "support/app_fixture.h"

namespace tulv::app {
namespace {

TEST(OnboardingCheck, DueUntilBasicsAndACharacterArePresent) {
    struct Case { bool nickname, birth, gender, character; bool due; };
    const Case cases[] = {
        {true, true, true, true, false},
        {true, true, false, true, true},
        {true, true, true, false, true},
        {false, true, true, true, true},
        {true, false, true, true, true},
    };
    for (const auto& c : cases) {
        tulv::testing::AppFixture f;
        account::Account a;
        if (c.nickname) a.nickname = "";  // present, even when empty
        if (c.birth) a.birth_date = "2000-01-01";
        if (c.gender) a.gender = account::Gender::female;
        if (c.character) a.current_character_id = "0190f5e2a1b27c3d8e4f5a6b7c8d9e0f";
        *f.app->core().account.slot.lock().value() = a;
        auto due = core::needs_onboarding(f.app->core());
        ASSERT_TRUE(due);
        EXPECT_EQ(*due, c.due);
    }
}

TEST(OnboardingCheck, WithoutAVerifiedAccountThereIsNoAnswer) {
    tulv::testing::AppFixture f;
    auto due = core::needs_onboarding(f.app->core());
    ASSERT_FALSE(due);
    EXPECT_EQ(due.error(), "尚未取得已验证的账号资料。");
}

TEST(DarkWindow, StartsOpaqueDarkOnItsPage) {
    const auto options = shell::build_dark_window("login", "index.html?view=login");
    EXPECT_EQ(options.label, "login");
    EXPECT_EQ(options.url, "index.html?view=login");
    EXPECT_EQ(options.background, (shell::Rgba{23, 25, 31, 255}));
}

}  // namespace
}  // namespace tulv::app
