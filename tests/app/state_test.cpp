#include "core/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/setup.h"
#include "settings/locale_store.h"
#include "support/dev_service_catalogue.h"
#include "support/app_fixture.h"
#include "log/logger.h"

namespace tulv::app {
namespace {

using nlohmann::json;

TEST(StateChange, PublishesEveryChangeButLogsOnlyNewSummaries) {
    tulv::testing::AppFixture f;
    auto set_quiet = [&](bool quiet) { return core::change_state(f.app->core(), [&](core::AppSnapshot& s) { s.quiet = quiet; }); };
    ASSERT_TRUE(set_quiet(false));  // A: first publication always logs
    ASSERT_TRUE(set_quiet(false));  // A again: no log
    ASSERT_TRUE(core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.clickThrough = true; }));  // outside the summary
    ASSERT_TRUE(set_quiet(true));   // B
    ASSERT_TRUE(set_quiet(false));  // A, differs from the last logged (B)
    EXPECT_EQ(f.log_events(), (std::vector<std::string>{"state_changed", "state_changed", "state_changed"}));

    ASSERT_EQ(f.shell.emitted.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(f.shell.emitted[i].event, "app-state");
        EXPECT_FALSE(f.shell.emitted[i].target.has_value());
        EXPECT_EQ(json::parse(f.shell.emitted[i].payload)["revision"], i + 1);
    }
}

// The tray refreshes once a player language is chosen.
void choose_tray_language(tulv::testing::AppFixture& f) {
    auto& texts = f.app->core().catalogue.state;
    ASSERT_TRUE(settings::locale_store::accept_catalog(texts, tulv::testing::development_catalogue().value()));
    ASSERT_TRUE(settings::locale_store::store_locale(texts, "zh"));
}

TEST(StateChange, EachPublicationQueuesOneTrayRefresh) {
    tulv::testing::AppFixture f;
    choose_tray_language(f);
    auto set_quiet = [&](bool quiet) { return core::change_state(f.app->core(), [&](core::AppSnapshot& s) { s.quiet = quiet; }); };
    const auto tooltips = [&] { return std::ranges::count(f.tray.calls(), std::string("set_tooltip tulv Tulv")); };
    // Before the setup step there is no tray to refresh.
    ASSERT_TRUE(set_quiet(true));
    f.shell.drain_main();
    EXPECT_EQ(f.tray.lookups("tulv"), 0u);

    ASSERT_TRUE(setup_app(*f.app));
    f.shell.drain_main();
    EXPECT_EQ(tooltips(), 1);  // the first refresh sets what it shows
    const std::size_t before = f.tray.lookups("tulv");

    ASSERT_TRUE(set_quiet(false));
    ASSERT_TRUE(core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.clickThrough = true; }));  // outside the summary
    f.shell.fail_next("emit", "窗口不可用。");
    ASSERT_TRUE(set_quiet(true));
    EXPECT_EQ(std::ranges::count(f.log_events(), "state_emit_failed"), 1);
    // Queued for the main thread, not run by the publisher.
    EXPECT_EQ(f.tray.lookups("tulv"), before);
    f.shell.drain_main();
    EXPECT_EQ(f.tray.lookups("tulv"), before + 3);
    // Unforced: a tooltip that did not change is not set again.
    EXPECT_EQ(tooltips(), 1);
}

TEST(StateChange, ATrayThatFailsARefreshIsTriedAgainAtTheNext) {
    tulv::testing::AppFixture f;
    choose_tray_language(f);
    ASSERT_TRUE(setup_app(*f.app));
    f.tray.fail_next("托盘不可用。");
    f.shell.drain_main();
    ASSERT_EQ(std::ranges::count(f.log_events(), "tray_avatar_failed"), 1);
    // The refused tooltip is set again by the next refresh.
    const auto tooltips = [&] { return std::ranges::count(f.tray.calls(), std::string("set_tooltip tulv Tulv")); };
    EXPECT_EQ(tooltips(), 1);
    ASSERT_TRUE(core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.chatOpen = true; }));
    f.shell.drain_main();
    EXPECT_EQ(tooltips(), 2);

    ASSERT_TRUE(f.tray.remove_icon("tulv"));
    ASSERT_TRUE(core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.chatOpen = false; }));
    f.shell.drain_main();
    std::vector<json> failures;
    log::flush_log();
    for (const auto& line : tulv::testing::read_lines(f.root / "work/logs/app.jsonl"))
        if (auto record = json::parse(line); record["event"] == "tray_avatar_failed") failures.push_back(record);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0]["data"], (json{{"error", "托盘不可用。"}}));
    EXPECT_EQ(failures[1]["level"], "error");
    EXPECT_EQ(failures[1]["data"], (json{{"error", "托盘不存在。"}}));
}

TEST(StateChange, ErrorsLogAtErrorLevelAndRevisionSaturates) {
    tulv::testing::AppFixture f;
    f.app->core().state.lock().value()->revision = std::numeric_limits<std::uint64_t>::max() - 1;
    ASSERT_TRUE(core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.error = "无法播放。"; }));
    auto copy = core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.error.reset(); });
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->revision, std::numeric_limits<std::uint64_t>::max());
    log::flush_log();
    const auto lines = tulv::testing::read_lines(f.root / "work/logs/app.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json::parse(lines[0])["level"], "error");
    EXPECT_EQ(json::parse(lines[1])["level"], "info");
    EXPECT_EQ(json::parse(lines[1])["requestId"], "initial");
    EXPECT_EQ(json::parse(lines[1])["data"]["state"]["error"], nullptr);
}

TEST(StateChange, ABrokenLockChangesAndPublishesNothing) {
    tulv::testing::AppFixture f;
    try {
        auto held = f.app->core().state.lock().value();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    auto outcome = core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.quiet = true; });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "无法更新陪伴状态。");
    EXPECT_TRUE(f.shell.emitted.empty());
    auto read = core::read_state(f.app->core());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "读取状态失败。");
}

TEST(InitialState, TakesQuietVolumeAndLooksFromTheSettings) {
    struct Case { std::optional<settings::player_settings::QuietUntil> quiet_until; bool muted; bool quiet; int volume; };
    const double now = 1'000'000;
    const Case cases[] = {
        {std::nullopt, false, false, 80},
        {settings::player_settings::QuietForever{}, false, true, 0},
        {settings::player_settings::QuietAt{2'000'000}, false, true, 0},
        {settings::player_settings::QuietAt{500'000}, false, false, 80},
        {std::nullopt, true, false, 0},
    };
    for (const auto& c : cases) {
        settings::player_settings::PlayerSettings settings;
        settings.volume = 80;
        settings.quiet_until = c.quiet_until;
        settings.muted = c.muted;
        const core::AppSnapshot s = initial_state(settings, now);
        EXPECT_EQ(s.quiet, c.quiet);
        EXPECT_EQ(s.replyVolume, c.volume);
    }
}

}  // namespace
}  // namespace tulv::app
