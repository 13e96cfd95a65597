#include "app/setup.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/deep_link.h"
#include "app/exit.h"
#include "settings/player_settings_commands.h"
#include "shell/shortcuts.h"
#include "support/app_fixture.h"
#include "support/fake_shortcut_actions.h"
#include "components/relaunch.h"
#include "log/logger.h"
#include "support/poll.h"

namespace tulv::app {
namespace {

using nlohmann::json;

// The start-up writes run on the blocking pool, in one job whose last step
// registers the link scheme; this waits for that step, so the job's other
// steps and their log records are done. False when it never came.
[[nodiscard]] bool wait_for_start_up_files(tulv::testing::AppFixture& f) {
    (void)settings::player_settings_commands::flush_launch_at_startup(f.launch_at_login);
    return tulv::testing::wait_until([&] { return f.scheme_registrations.load() > 0; }, std::chrono::seconds(10));
}

TEST(Setup, ReadsTheRelaunchFileOnceBeforeTheLoopAndWritesOffTheMainThread) {
    tulv::testing::AppFixture f({}, {}, {}, {}, [](const std::filesystem::path& root) {
        tulv::testing::write_file(root / "work/app/relaunch.json", R"({"chat":true,"overlay":true,"game":false})");
    });
    EXPECT_FALSE(std::filesystem::exists(f.root / "work/app/relaunch.json"));
    log_start_mark(*f.app);
    ASSERT_NE(f.app->resumed(), nullptr);
    EXPECT_EQ(f.app->resumed()->relaunch, (components::Relaunch{true, false, true, std::nullopt}));
    log::flush_log();
    const json startup = json::parse(tulv::testing::read_lines(f.root / "work/logs/app.jsonl").at(0));
    EXPECT_EQ(startup["event"], "startup");
    EXPECT_EQ(startup["data"], (json{{"version", "0.1.28"}, {"resumed", true}}));

    // The setup step runs where the loop runs: the fakes abort on any file
    // work it would do there.
    Result<> ready = fail("not run");
    f.shell.post_to_main([&] { ready = setup_app(*f.app); });
    f.shell.drain_main();
    ASSERT_EQ(tulv::testing::show(ready), "ok");
    EXPECT_NE(f.tray.find_icon("tulv"), nullptr);
    ASSERT_TRUE(wait_for_start_up_files(f));
    EXPECT_EQ(f.launch_at_login.calls(), std::vector<bool>{true});
    EXPECT_EQ(f.scheme_registrations.load(), 1);
}

TEST(Setup, OnlyActionsWithAHandlerTakeTheirKeys) {
    const std::string summon_warning =
        "Ctrl+Alt+N（呼唤角色主动聊天）不可用，可能已被其他程序占用。可使用托盘菜单操作；释放快捷键后重启可恢复。";
    using settings::ShortcutAction;
    struct Case {
        std::string_view name;
        std::vector<ShortcutAction> handled;
        std::vector<std::string> want_registered;
        json want_warnings;
    };
    const Case cases[] = {
        // Without a handled action no key is taken from other programs.
        {"no action handled", {}, {}, json::array()},
        {"every action", {ShortcutAction::click_through, ShortcutAction::toggle_character, ShortcutAction::toggle_chat,
                          ShortcutAction::summon, ShortcutAction::capture},
         {"Ctrl+Shift+Space", "Ctrl+Shift+H", "Ctrl+Shift+Enter", "Ctrl+Alt+X"}, json::array({summon_warning})},
        {"the capture only", {ShortcutAction::capture}, {"Ctrl+Alt+X"}, json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Before the application, whose shortcut facility calls it.
        tulv::testing::FakeShortcutActions actions({c.handled.begin(), c.handled.end()});
        tulv::testing::AppFixture f;
        f.app->core().session.set_signed_in(true);  // before sign-in every key opens the login window
        // Another program holds the summon key.
        f.shortcuts.hold_elsewhere(shell::parse_shortcut("Ctrl+Alt+N").value());
        ASSERT_EQ(tulv::testing::show(setup_app(*f.app, actions)), "ok");

        std::vector<std::string> registered;
        for (const auto& key : f.shortcuts.registered()) registered.push_back(shell::shortcut_text(key));
        EXPECT_EQ(registered, c.want_registered);
        ASSERT_EQ(f.shell.emitted.size(), 1u);  // exactly one publication
        EXPECT_EQ(json::parse(f.shell.emitted[0].payload)["shortcutWarnings"], c.want_warnings);
        // A press of a taken key reaches its action.
        for (const auto& key : f.shortcuts.registered()) EXPECT_TRUE(f.shortcuts.press(key));
        EXPECT_EQ(actions.ran.size(), c.want_registered.size());
        ASSERT_TRUE(wait_for_start_up_files(f));
    }
}

TEST(Setup, StartUpWriteFailuresAreWarningsNotAnEnd) {
    tulv::testing::AppFixture f;
    f.launch_at_login.fail_with("无法启用系统开机启动。");
    ASSERT_EQ(tulv::testing::show(setup_app(*f.app)), "ok");
    ASSERT_TRUE(wait_for_start_up_files(f));
    const auto events = f.log_events();
    EXPECT_NE(std::find(events.begin(), events.end(), "startup_setting_failed"), events.end());
}

// The media routes are in place once the setup step has run, and the
// media-cache key is created on the blocking pool, not where the loop runs.
TEST(Setup, RegistersTheMediaRoutesAndLoadsTheCacheKeyInTheBackground) {
    tulv::testing::AppFixture f;
    Result<> ready = fail("not run");
    f.shell.post_to_main([&] { ready = setup_app(*f.app); });
    f.shell.drain_main();
    ASSERT_EQ(tulv::testing::show(ready), "ok");
    for (const char* route : {"/object/", "/poster/", "/"}) {
        const std::string call = std::string("register_stream_route ") + route;
        EXPECT_NE(std::find(f.shell.calls.begin(), f.shell.calls.end(), call), f.shell.calls.end()) << call;
    }
    (void)tulv::testing::wait_until([&] { return f.credentials.entry("cache-key").has_value(); }, std::chrono::seconds(10));
    EXPECT_EQ(f.credentials.entry("cache-key").value_or("").size(), 64u);
    ASSERT_TRUE(wait_for_start_up_files(f));
}

TEST(Setup, TrayFailureEndsTheStart) {
    tulv::testing::AppFixture f;
    f.tray.fail_next("托盘不可用。");
    EXPECT_EQ(tulv::testing::show(setup_app(*f.app)), "error: 托盘不可用。");
}

TEST(Relaunch, DecodesOnlyCompleteRecords) {
    struct Case { std::string_view text; std::optional<components::Relaunch> want; };
    const Case cases[] = {
        {R"({"overlay":true,"game":false,"chat":true,"idle":null})", components::Relaunch{true, false, true, std::nullopt}},
        {R"({"idle":"v1","chat":false,"game":true,"overlay":false,"extra":1})", components::Relaunch{false, true, false, "v1"}},
        {R"({"overlay":true,"game":false})", std::nullopt},
        {R"({"overlay":true,"game":false,"chat":"yes"})", std::nullopt},
        {R"({"overlay":true,"game":false,"chat":true,"chat":true})", std::nullopt},
        {R"({"overlay":true,"game":false,"chat":true} x)", std::nullopt},
        {R"({"overlay":true,"game":false,"chat":true,"idle":3})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(components::decode_relaunch(c.text), c.want) << c.text;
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
        // An empty query before a fragment once sent the URL library past
        // the end of the text.
        {"app.tulv.companion://user@connect:88/p?#f", std::nullopt},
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
    EXPECT_TRUE(f.app->stopping()());
    EXPECT_FALSE(f.shell.windows.at("pet").visible);
    EXPECT_FALSE(f.tray.find_icon("tulv")->is_visible());
    EXPECT_EQ(f.log_events().back(), "shutdown");
    // Once stopping, no new task starts.
    EXPECT_FALSE(f.app->spawn(quick(), "late"));
}

}  // namespace
}  // namespace tulv::app
