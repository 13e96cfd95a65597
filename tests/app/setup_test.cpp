#include "app/setup.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "app/deep_link.h"
#include "app/exit.h"
#include "shell/shortcuts.h"
#include "support/app_fixture.h"
#include "update/relaunch.h"
#include "log/logger.h"

namespace tulv::app {
namespace {

using nlohmann::json;

TEST(Setup, ReadsTheRelaunchFileOnceAndLogsStartup) {
    tulv::testing::AppFixture f;
    tulv::testing::write_file(f.root / "work/app/relaunch.json", R"({"chat":true,"overlay":true,"game":false})");
    ASSERT_EQ(tulv::testing::show(setup_app(*f.app)), "ok");
    EXPECT_FALSE(std::filesystem::exists(f.root / "work/app/relaunch.json"));
    ASSERT_NE(f.app->resumed(), nullptr);
    EXPECT_EQ(f.app->resumed()->relaunch, (update::Relaunch{true, false, true, std::nullopt}));
    log::flush_log();
    const json startup = json::parse(tulv::testing::read_lines(f.root / "work/logs/app.jsonl").at(0));
    EXPECT_EQ(startup["event"], "startup");
    EXPECT_EQ(startup["data"], (json{{"version", "0.1.28"}, {"resumed", true}}));
    EXPECT_EQ(f.launch_at_login.calls().size(), 1u);
    EXPECT_EQ(f.scheme_registrations.size(), 1u);
    EXPECT_NE(f.tray.find_icon("tulv"), nullptr);
}

TEST(Setup, ShortcutsThatFailBecomeWarningsInTheState) {
    tulv::testing::AppFixture f;
    f.shortcuts.hold_elsewhere(shell::parse_shortcut("Ctrl+Alt+N").value());
    ASSERT_EQ(tulv::testing::show(setup_app(*f.app)), "ok");
    EXPECT_EQ(f.shortcuts.registered().size(), 4u);
    const std::string warning =
        "Ctrl+Alt+N（呼唤角色主动聊天）不可用，可能已被其他程序占用。可使用托盘菜单操作；释放快捷键后重启可恢复。";
    ASSERT_EQ(f.shell.emitted.size(), 1u);  // exactly one publication
    EXPECT_EQ(json::parse(f.shell.emitted[0].payload)["shortcutWarnings"], json::array({warning}));
    EXPECT_EQ(f.log_events(),
              (std::vector<std::string>{"startup", "shortcut_registration", "state_changed"}));
}

TEST(Setup, LaunchAtLoginFailureIsAWarningNotAnEnd) {
    tulv::testing::AppFixture f;
    f.launch_at_login.fail_with("无法启用系统开机启动。");
    ASSERT_EQ(tulv::testing::show(setup_app(*f.app)), "ok");
    EXPECT_EQ(f.log_events().at(1), "startup_setting_failed");
}

TEST(Setup, TrayFailureEndsTheStart) {
    tulv::testing::AppFixture f;
    f.tray.fail_next("托盘不可用。");
    EXPECT_EQ(tulv::testing::show(setup_app(*f.app)), "error: 托盘不可用。");
}

TEST(Relaunch, DecodesOnlyCompleteRecords) {
    struct Case { std::string_view text; std::optional<update::Relaunch> want; };
    const Case cases[] = {
        {R"({"overlay":true,"game":false,"chat":true,"idle":null})", update::Relaunch{true, false, true, std::nullopt}},
        {R"({"idle":"v1","chat":false,"game":true,"overlay":false,"extra":1})", update::Relaunch{false, true, false, "v1"}},
        {R"({"overlay":true,"game":false})", std::nullopt},
        {R"({"overlay":true,"game":false,"chat":"yes"})", std::nullopt},
        {R"({"overlay":true,"game":false,"chat":true,"chat":true})", std::nullopt},
        {R"({"overlay":true,"game":false,"chat":true} x)", std::nullopt},
        {R"({"overlay":true,"game":false,"chat":true,"idle":3})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(update::decode_relaunch(c.text), c.want) << c.text;
}

TEST(DeepLink, OnlyConnectLinksWithASessionUriCount) {
    struct Case { std::string_view url; std::optional<std::string> want; };
    const Case cases[] = {
        {"app.tulv.companion://connect?session_uri=abc", "abc"},
        {"APP.TULV.COMPANION://connect?x=1&session_uri=a%20b+c&session_uri=second", "a b c"},
        {"app.tulv.companion://connect?session_uri=", ""},
        {"app.tulv.companion://connect?other=1", std::nullopt},
        {"app.tulv.companion://elsewhere?session_uri=abc", std::nullopt},
        {"https://connect?session_uri=abc", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(connect_session_uri(c.url, "app.tulv.companion"), c.want) << c.url;
    EXPECT_FALSE(all_absolute_urls({"app.tulv.companion://connect?session_uri=a", "not a url"}));
}

TEST(Exit, FlushIsBoundedAndTheOrderHolds) {
    tulv::testing::AppFixture f;
    ASSERT_TRUE(setup_app(*f.app));
    ASSERT_TRUE(f.shell.create_window(tulv::testing::named_window("pet")));
    auto never = [&]() -> Task<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await timer.async_wait(asio::use_awaitable);
    };
    bool quick_done = false;
    auto quick = [&]() -> Task<void> {
        quick_done = true;
        co_return;
    };
    const auto started = std::chrono::steady_clock::now();
    shutdown_flush(*f.app, {never, quick}, std::chrono::milliseconds(200));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(quick_done);
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(10));

    on_exit(*f.app);
    EXPECT_TRUE(app_stopping);
    EXPECT_FALSE(f.shell.windows.at("pet").visible);
    EXPECT_FALSE(f.tray.find_icon("tulv")->is_visible());
    EXPECT_EQ(f.log_events().back(), "shutdown");
    // Once stopping, no new task starts.
    EXPECT_FALSE(f.app->spawn(quick(), "late"));
    app_stopping = false;
}

}  // namespace
}  // namespace tulv::app
