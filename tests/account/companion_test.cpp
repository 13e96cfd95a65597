#include "account/companion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "account/saved_sign_in.h"
#include "account_env.h"
#include "base/async.h"
#include "base/result.h"
#include "support/fake_windows.h"

namespace tulv::account::companion {
namespace {

using testing::AccountEnv;

Credentials credentials() {
    return Credentials{std::string(testing::kRoute), std::string(testing::kAccountId), "", 4102444800};
}

Account account() {
    Account out;
    out.id = std::string(testing::kAccountId);
    out.display_name = "Mo";
    return out;
}

// The companion's start as the case scripts it.
class ScriptedStart final : public CompanionStart {
public:
    std::function<Task<Result<>>()> job;
    Task<Result<>> start_companion_job() override { return job(); }
};

// A start whose job does not bring the companion up leaves no sign-in mark
// and hides what the job may have shown; the caller learns why.
TEST(StartCompanion, AFailedStartUndoesTheMarksAndHidesWhatItShowed) {
    struct Case {
        std::string name;
        std::function<Task<Result<>>()> job;
        // The verified-account slot's lock breaks while the job runs.
        bool poison_slot = false;
        std::string want;
        bool hidden;
    };
    const Case cases[] = {
        {"the job's own text", []() -> Task<Result<>> { co_return fail("没有人物。"); }, false,
         "error: 没有人物。", true},
        {"the job threw",
         []() -> Task<Result<>> {
             throw std::runtime_error("lost");
             co_return Result<>{};
         },
         false, "error: 启动陪伴失败，请关闭应用后重试。", true},
        // The account cannot be taken back: the windows stay as they are.
        {"the slot broke", nullptr, true, "error: 账号资料状态异常。", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = std::make_shared<ScriptedStart>();
        AccountEnv env(std::nullopt, start);
        auto& ctx = env.ctx();
        for (const char* label : {"pet", "onboarding"})
            ASSERT_TRUE(env.fx.shell.create_window(testing::named_window(label, true)));
        start->job = c.job;
        if (c.poison_slot) {
            start->job = [&ctx]() -> Task<Result<>> {
                ctx.account.slot.lock()->poison();
                co_return fail("没有人物。");
            };
        }
        EXPECT_EQ(env.answer(start_companion(ctx, account(), credentials())), c.want);
        EXPECT_FALSE(ctx.session.is_signed_in());
        // The account on disk stays for the next start.
        EXPECT_TRUE(std::filesystem::exists(env.fx.root.path() / kAccountCacheFile));
        for (const char* label : {"pet", "onboarding"}) EXPECT_EQ(env.fx.shell.windows.at(label).visible, !c.hidden) << label;
    }
}

TEST(StartCompanion, ASuccessfulStartKeepsTheMarks) {
    auto start = std::make_shared<ScriptedStart>();
    start->job = []() -> Task<Result<>> { co_return Result<>{}; };
    AccountEnv env(std::nullopt, start);
    auto& ctx = env.ctx();
    ASSERT_TRUE(env.fx.shell.create_window(testing::named_window("pet", true)));
    EXPECT_EQ(env.answer(start_companion(ctx, account(), credentials())), "ok");
    EXPECT_TRUE(ctx.session.is_signed_in());
    ASSERT_TRUE(verified_profile(ctx.account));
    EXPECT_TRUE(env.fx.shell.windows.at("pet").visible);
}

}  // namespace
}  // namespace tulv::account::companion
