#include "account/login_window.h"

#include <gtest/gtest.h>

#include <string>

#include "account_env.h"
#include "base/runtime.h"

namespace tulv::account::login_window {
namespace {

using testing::AccountEnv;
using testing::show;

struct LoginRun : AccountEnv {};

TEST(FitWindowSize, ShrinksToTheWorkAreaKeepingTheRatio) {
    shell::Monitor small{"m", {0, 0}, {1366, 768}, {0, 0}, {1366, 768}, 1.0, true};
    const auto fitted = fit_window_size(584, 824, small);
    EXPECT_NEAR(fitted.height, 744, 1e-9);
    EXPECT_NEAR(fitted.width, 584.0 * 744 / 824, 1e-9);
    shell::Monitor large{"m", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1080}, 1.0, true};
    EXPECT_EQ(fit_window_size(584, 824, large), (shell::LogicalSize{584, 824}));
    EXPECT_EQ(fit_window_size(584, 824, std::nullopt), (shell::LogicalSize{584, 824}));
}

// A second instance's login window stands left of the centred one.
TEST(BesideCentred, StandsLeftOfTheCentredWindowInsideTheWorkArea) {
    struct Case {
        std::string name;
        shell::Monitor primary;
        shell::PhysicalPosition want;
    };
    const Case cases[] = {
        // Centred at 668; 584 + 12 to its left.
        {"full hd", {"m", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0, true}, {72, 108}},
        // Twice the pixels for each logical one.
        {"scale 2", {"m", {0, 0}, {3840, 2160}, {0, 0}, {3840, 2160}, 2.0, true}, {144, 256}},
        // A work area that starts right of a side panel, too narrow for both.
        {"narrow, held inside", {"m", {0, 0}, {1000, 900}, {48, 0}, {952, 900}, 1.0, true}, {48, 38}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(beside_centred({584, 824}, c.primary), c.want);
    }
}

TEST(LoginWindow, OpensHiddenOnceAndThenOnlyShowsAndFocuses) {
    LoginRun run;
    ASSERT_TRUE(open_login_window(run.ctx()));
    const auto& window = run.fx.shell.windows.at("login");
    EXPECT_FALSE(window.visible);
    EXPECT_EQ(window.options.url, "index.html?view=login");
    EXPECT_FALSE(window.options.decorations);
    EXPECT_TRUE(window.options.transparent);
    EXPECT_EQ(window.options.background, (shell::Rgba{0, 0, 0, 0}));
    ASSERT_TRUE(open_login_window(run.ctx()));
    EXPECT_TRUE(run.fx.shell.windows.at("login").visible);
    EXPECT_EQ(std::count(run.fx.shell.calls.begin(), run.fx.shell.calls.end(), "focus login"), 1);
}

TEST(LoginWindowCommands, RefuseEveryOtherWindow) {
    LoginRun run;
    const std::string refused = "error: 请从登录窗口登录。";
    const auto view = login_view(run.call("pet"));
    ASSERT_FALSE(view);
    EXPECT_EQ("error: " + view.error(), refused);
    EXPECT_EQ(show(retry_restore(run.call("pet"))), refused);
    EXPECT_EQ(show(login_ready(run.call("chat"))), refused);
    EXPECT_EQ(show(login_left(run.call("game"))), refused);
    EXPECT_EQ(show(cancel_browser_sign_in(run.call("login-1"))), refused);
    EXPECT_EQ(run.answer(cancel_restore(run.call("pet"))), refused);
    EXPECT_EQ(run.answer(sign_out(run.call("chat"))), "error: 请在设置窗口退出登录。");
    EXPECT_TRUE(run.fx.shell.calls.empty());
}

TEST(LoginWindowCommands, RetryWithoutARestoreChangesNothing) {
    LoginRun run;
    EXPECT_EQ(show(retry_restore(run.call("login"))), "ok");
    EXPECT_EQ(run.fx.app->core().session.restore_attempts.load(), 0u);
    EXPECT_FALSE(run.fx.app->core().session.restore_state());
}

TEST(LoginWindowCommands, CancelRestoreKeepsTheFlagWhenTheStoreRefuses) {
    LoginRun run;
    run.save_sign_in();
    auto& session = run.fx.app->core().session;
    session.set_restore_state(RestoreState::offline);
    run.store.fail_removes_with("locked");
    EXPECT_EQ(run.answer(cancel_restore(run.call("login"))), "error: 无法访问系统钥匙串，清除登录信息失败。");
    EXPECT_TRUE(session.restore_cancelled.load());
    EXPECT_EQ(session.restore_state(), RestoreState::offline);
    EXPECT_TRUE(run.has_saved_file());
    // A retry after the cancel does nothing.
    EXPECT_EQ(show(retry_restore(run.call("login"))), "ok");
    EXPECT_EQ(session.restore_attempts.load(), 0u);

    run.store.recover();
    EXPECT_EQ(run.answer(cancel_restore(run.call("login"))), "ok");
    EXPECT_FALSE(session.restore_state());
    EXPECT_FALSE(run.has_saved_file());
    EXPECT_EQ(session.restore_attempts.load(), 1u);
}

TEST(LoginWindowCommands, SignOutClearsTheSignInAndTheScanAndEndsTheProgram) {
    settings::player_settings::PlayerSettings settings;
    settings.apps_scanned_at = 1'700'000'000;
    LoginRun run;
    *run.fx.app->core().settings.lock_ignoring_poison() = settings;
    run.save_sign_in();
    testing::write_file(run.fx.root / "work/cache/account.json", "{}");
    EXPECT_EQ(run.answer(sign_out(run.call("game"))), "ok");
    ASSERT_TRUE(run.pump([&] { return !run.fx.shell.calls.empty(); }));
    EXPECT_EQ(run.fx.shell.calls.back(), "quit");
    EXPECT_FALSE(run.has_saved_file());
    EXPECT_FALSE(std::filesystem::exists(run.fx.root / "work/cache/account.json"));
    EXPECT_FALSE(run.store.entry("session-token"));
    EXPECT_FALSE(run.fx.app->core().settings.lock_ignoring_poison()->apps_scanned_at);
}

}  // namespace
}  // namespace tulv::account::login_window
