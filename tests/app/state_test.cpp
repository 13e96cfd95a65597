#include "app/state.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "support/app_fixture.h"

namespace tulv::app {
namespace {

using nlohmann::json;

TEST(StateChange, PublishesEveryChangeButLogsOnlyNewSummaries) {
    tulv::testing::AppFixture f;
    auto set_quiet = [&](bool quiet) { return change_state(*f.app, [&](AppSnapshot& s) { s.quiet = quiet; }); };
    ASSERT_TRUE(set_quiet(false));  // A: first publication always logs
    ASSERT_TRUE(set_quiet(false));  // A again: no log
    ASSERT_TRUE(change_state(*f.app, [](AppSnapshot& s) { s.clickThrough = true; }));  // outside the summary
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

TEST(StateChange, ErrorsLogAtErrorLevelAndRevisionSaturates) {
    tulv::testing::AppFixture f;
    f.app->core().state.lock().value()->revision = std::numeric_limits<std::uint64_t>::max() - 1;
    ASSERT_TRUE(change_state(*f.app, [](AppSnapshot& s) { s.error = "无法播放。"; }));
    auto copy = change_state(*f.app, [](AppSnapshot& s) { s.error.reset(); });
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->revision, std::numeric_limits<std::uint64_t>::max());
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
    auto outcome = change_state(*f.app, [](AppSnapshot& s) { s.quiet = true; });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "无法更新陪伴状态。");
    EXPECT_TRUE(f.shell.emitted.empty());
    auto read = read_state(*f.app);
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
        const AppSnapshot s = initial_state(settings, now);
        EXPECT_EQ(s.quiet, c.quiet);
        EXPECT_EQ(s.replyVolume, c.volume);
    }
}

}  // namespace
}  // namespace tulv::app
