#include "game/game_window.h"

#include <gtest/gtest.h>

#include "game/commands.h"
#include "support/fake_shell.h"
#include "support/fake_update_window.h"
#include "support/test_helpers.h"

namespace tulv::game {
namespace {

TEST(GameWindow, IsBuiltOnItsPageCentredAndUndecorated) {
    testing::FakeShell shell;
    ASSERT_TRUE(open_game_window(shell, shell, testing::no_update, "memory", std::nullopt));
    const auto& o = shell.windows.at("game").options;
    EXPECT_EQ(o.url, "index.html?view=game&page=memory");
    EXPECT_EQ(o.title, "Tulv");
    EXPECT_EQ(o.size, (shell::LogicalSize{1180, 840}));
    EXPECT_EQ(o.min_size, (shell::LogicalSize{820, 640}));
    EXPECT_FALSE(o.decorations);
    EXPECT_TRUE(o.centred);
    EXPECT_EQ(o.background, (shell::Rgba{23, 25, 31, 255}));
    EXPECT_TRUE(o.ends_when_hidden);
    EXPECT_TRUE(o.own_process);
    EXPECT_TRUE(shell.emitted.empty());
    EXPECT_EQ(game_window_url("community", "featured"), "index.html?view=game&page=community&focus=featured");
}

TEST(GameWindow, AnOpenWindowIsBroughtForwardAndToldThePage) {
    testing::FakeShell shell;
    ASSERT_TRUE(open_game_window(shell, shell, testing::no_update, "her", std::nullopt));
    ASSERT_TRUE(shell.minimize("game"));
    shell.calls.clear();
    // The second caller finds the window the first one built.
    ASSERT_TRUE(open_game_window(shell, shell, testing::no_update, "tasks", std::nullopt));
    EXPECT_EQ(shell.windows.size(), 1u);
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"show game", "unminimize game",
                                                     R"(emit_to game game-page {"focus":null,"page":"tasks"})",
                                                     "focus game"}));
    EXPECT_TRUE(shell.windows.at("game").visible);
    EXPECT_FALSE(shell.windows.at("game").minimized);

    // A failing step ends the call with its error; later steps are not tried.
    shell.calls.clear();
    shell.fail_next("unminimize", "不能还原。");
    EXPECT_EQ(testing::show(open_game_window(shell, shell, testing::no_update, "her", std::nullopt)), "error: 不能还原。");
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"show game", "unminimize game"}));
}

TEST(GameWindow, PutAwayItEndsAndOpensAgainOnTheAskedPage) {
    testing::FakeShell shell;
    ASSERT_TRUE(open_game_window(shell, shell, testing::no_update, "friends", std::nullopt));
    ASSERT_TRUE(shell.hide("game"));
    EXPECT_FALSE(shell.windows.contains("game"));
    shell.calls.clear();
    ASSERT_TRUE(open_game_window(shell, shell, testing::no_update, "tasks", std::nullopt));
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"create_window game"}));
    EXPECT_EQ(shell.windows.at("game").options.url, "index.html?view=game&page=tasks");
}

TEST(GameWindow, WhileAnUpdateInstallsTheUpdateWindowComesForward) {
    testing::FakeShell shell;
    const testing::FakeUpdateWindow update(true);
    EXPECT_TRUE(open_game_window(shell, shell, update, "her", std::nullopt));
    EXPECT_TRUE(shell.windows.empty());
    EXPECT_EQ(update.focused, 1);
}

TEST(OpenGamePage, ChecksThePageThenTheFocus) {
    struct Case {
        std::optional<std::string> page;
        std::optional<std::string> focus;
        std::string want;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "her"},
        {"community", std::string(32, 'a'), "community"},
        {"friends", "Z9", "friends"},
        {"community", std::string(33, 'a'), "error: 未知的生活页面位置。"},
        {"community", "feat-ured", "error: 未知的生活页面位置。"},
        {"community", "caf\xc3\xa9", "error: 未知的生活页面位置。"},
        {"community", "", "error: 未知的生活页面位置。"},
        {"Community", "x", "error: 未知的生活页面。"},
        {"settings", std::nullopt, "settings"},
        {"setting", std::nullopt, "error: 未知的生活页面。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page.value_or("(none)") + " " + c.focus.value_or("(none)"));
        const auto checked = check_game_page(c.page, c.focus);
        EXPECT_EQ(checked ? *checked : "error: " + checked.error(), c.want);
    }
}

}  // namespace
}  // namespace tulv::game
