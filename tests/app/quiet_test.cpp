// Quiet mode: the stored periods, the next 08:00 under a zone whose clocks
// change at 08:00, what beginning quiet mode stops (turns she opened herself,
// replies the player did not ask for), and the watcher's passes on an
// injected clock and desktop.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/state.h"
#include "conversation/conversation.h"
#include "os/desktop.h"
#include "support/app_fixture.h"
#include "support/test_helpers.h"
#include "tray/context.h"
#include "tray/quiet.h"

namespace tulv::tray::quiet {
namespace {

using nlohmann::json;
using settings::player_settings::PlayerSettings;
using settings::player_settings::QuietAt;
using settings::player_settings::QuietForever;
using tulv::testing::show;

std::int64_t utc_ms(std::chrono::sys_days day, std::chrono::seconds time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>((day + time).time_since_epoch()).count();
}

std::string stored(const std::optional<QuietUntil>& until) {
    if (!until) return "none";
    if (std::holds_alternative<QuietForever>(*until)) return "forever";
    return std::to_string(std::get<QuietAt>(*until).at);
}

std::string stored(const Result<std::optional<QuietUntil>>& until) {
    return until ? stored(*until) : "error: " + until.error();
}

// A POSIX rule whose clocks jump forward at 08:00 (08:00 does not exist on
// 29 March 2026) and fall back at 09:00 (08:00 happens twice on 25 October).
struct EightOClockZone : ::testing::Test {
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved = tz;
        ::setenv("TZ", "AAA0BBB,M3.5.0/8,M10.5.0/9", 1);
        ::tzset();
    }
    void TearDown() override {
        if (saved) ::setenv("TZ", saved->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    std::optional<std::string> saved;
};

TEST_F(EightOClockZone, ChoicesStoreTheirPeriods) {
    using namespace std::chrono;
    using std::chrono::sys_days;
    constexpr auto jan10 = sys_days{2026y / January / 10};
    const auto ms = [](sys_days day, seconds time) { return std::to_string(utc_ms(day, time)); };
    struct Case {
        std::string_view name;
        QuietChoice choice;
        std::int64_t now;
        std::string want;
    };
    const Case cases[] = {
        {"hour", QuietChoice::hour, 5'000, "3605000"},
        {"forever", QuietChoice::forever, 5'000, "forever"},
        {"off", QuietChoice::off, 5'000, "none"},
        {"a second before eight", QuietChoice::morning, utc_ms(jan10, 7h + 59min + 59s), ms(jan10, 8h)},
        {"eight exactly", QuietChoice::morning, utc_ms(jan10, 8h), ms(jan10 + days{1}, 8h)},
        {"new year's eve", QuietChoice::morning, utc_ms(sys_days{2026y / December / 31}, 9h),
         ms(sys_days{2027y / January / 1}, 8h)},
        // 00:00 summer time is 23:00 UTC the day before; the earlier 08:00
        // is summer time's, 07:00 UTC.
        {"eight twice", QuietChoice::morning, utc_ms(sys_days{2026y / October / 24}, 23h),
         ms(sys_days{2026y / October / 25}, 7h)},
        {"no eight today", QuietChoice::morning, utc_ms(sys_days{2026y / March / 29}, 0h),
         ms(sys_days{2026y / March / 30}, 7h)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stored(quiet_until_for(c.choice, c.now)), c.want);
    }
}

struct QuietFixture : ::testing::Test {
    core::AppSnapshot state() { return core::read_state(f.app->core()).value(); }
    PlayerSettings settings() { return **f.app->core().settings.lock(); }
    std::string file() {
        std::ifstream in(settings::player_settings::player_settings_path(f.root.path()));
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<json> log_lines(std::string_view module, std::string_view event) {
        log::flush_log();
        std::vector<json> out;
        for (const auto& line : tulv::testing::read_lines(f.root / "work/logs" / (std::string(module) + ".jsonl"))) {
            auto parsed = json::parse(line);
            if (parsed["event"] == event) out.push_back(parsed);
        }
        return out;
    }

    tulv::testing::AppFixture f;
};

TEST_F(QuietFixture, StoredPeriodsReachTheFileAndTheState) {
    ASSERT_EQ(show(set_quiet_mode(*f.app->contexts().tray, QuietChoice::forever)), "ok");
    EXPECT_NE(file().find(R"("quietUntil": "forever")"), std::string::npos);
    EXPECT_TRUE(state().quiet);
    EXPECT_FALSE(state().frozen);
    EXPECT_EQ(state().replyVolume, 0);

    ASSERT_EQ(show(set_quiet_mode(*f.app->contexts().tray, QuietChoice::hour)), "ok");
    EXPECT_TRUE(std::holds_alternative<QuietAt>(*settings().quiet_until));
    EXPECT_NE(file().find(R"("quietUntil": {)"), std::string::npos);

    ASSERT_EQ(show(set_quiet_mode(*f.app->contexts().tray, QuietChoice::off)), "ok");
    EXPECT_NE(file().find(R"("quietUntil": null)"), std::string::npos);
    EXPECT_FALSE(state().quiet);
    EXPECT_EQ(state().replyVolume, 100);
    EXPECT_EQ(log_lines("app", "quiet_changed").size(), 2u);  // on once, off once
}

TEST_F(QuietFixture, AFailedWriteKeepsTheSettingsInForce) {
    // A folder where the file should be: the atomic rename onto it fails.
    std::filesystem::create_directories(settings::player_settings::player_settings_path(f.root.path()) / "in-the-way");
    EXPECT_NE(show(set_quiet_mode(*f.app->contexts().tray, QuietChoice::forever)), "ok");
    EXPECT_EQ(settings().quiet_until, std::nullopt);
    EXPECT_FALSE(state().quiet);
}

conversation::ReplySegment segment_of(conversation::ReplyTrigger trigger) {
    conversation::ReplySegment segment;
    segment.source = conversation::ReplySource{"rain", "exchange", trigger, std::nullopt};
    return segment;
}

TEST_F(QuietFixture, BeginningQuietRemovesTheRepliesNobodyAskedFor) {
    using conversation::ReplyTrigger;
    struct Case {
        std::string_view name;
        bool active_observation;
        json want;
    };
    const Case cases[] = {
        {"a reply to the player plays", false, json{{"removed", 2}, {"remaining", 1}, {"activeCancelled", false}}},
        {"an observation plays", true, json{{"removed", 3}, {"remaining", 0}, {"activeCancelled", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tulv::testing::AppFixture fx;
        auto& replies = fx.app->conversation().replies();
        {
            auto queue = replies.reply_queue().lock().value();
            const auto trigger = c.active_observation ? ReplyTrigger::outreach : ReplyTrigger::user;
            queue->active = conversation::reply_queue::ActiveSegment{segment_of(trigger), c.active_observation};
            queue->active_reply_id = "playing";
            queue->waiting.push_back({"one", segment_of(ReplyTrigger::outreach), true});
            queue->waiting.push_back({"two", segment_of(ReplyTrigger::arrival), true});
        }
        const auto request_before = core::read_state(fx.app->core()).value().requestId;
        ASSERT_EQ(show(set_quiet_mode(*fx.app->contexts().tray, QuietChoice::forever)), "ok");
        log::flush_log();
        std::vector<json> cancelled;
        for (const auto& line : tulv::testing::read_lines(fx.root / "work/logs/generation.jsonl")) {
            auto parsed = json::parse(line);
            if (parsed["event"] == "observation_replies_cancelled") cancelled.push_back(parsed);
        }
        ASSERT_EQ(cancelled.size(), 1u);
        EXPECT_EQ(cancelled[0]["data"], c.want);
        EXPECT_EQ(cancelled[0]["requestId"], "playing");
        const auto after = core::read_state(fx.app->core()).value();
        EXPECT_EQ(after.replyPending, c.want["remaining"].get<std::uint32_t>());
        // A cancelled playing reply gives the pet a new request id.
        EXPECT_EQ(after.requestId != request_before, c.active_observation);

        // Quiet mode that merely lasts removes nothing more.
        ASSERT_EQ(show(set_quiet_mode(*fx.app->contexts().tray, QuietChoice::hour)), "ok");
        EXPECT_EQ(replies.reply_queue().lock().value()->pending_count(), c.want["remaining"].get<std::size_t>());
    }
}

TEST_F(QuietFixture, BeginningQuietStopsHerOwnTurnsOnly) {
    using conversation::ReplyTrigger;
    struct Case {
        ReplyTrigger trigger;
        bool stopped;
    };
    for (const auto& c : {Case{ReplyTrigger::summon, true}, Case{ReplyTrigger::arrival, true},
                          Case{ReplyTrigger::outreach, false}, Case{ReplyTrigger::user, false}}) {
        SCOPED_TRACE(static_cast<int>(c.trigger));
        tulv::testing::AppFixture fx;
        auto& conversation = fx.app->conversation();
        conversation.turn_slot().lock().value()->running.trigger = c.trigger;
        ASSERT_TRUE(core::change_state(fx.app->core(), [](core::AppSnapshot& s) { s.chat.busy = true; }));
        ASSERT_EQ(show(set_quiet_mode(*fx.app->contexts().tray, QuietChoice::forever)), "ok");
        EXPECT_EQ(conversation.turn_slot().lock().value()->running.trigger.has_value(), !c.stopped);
        EXPECT_EQ(conversation.turn_counter().load(), c.stopped ? 1u : 0u);
        EXPECT_EQ(core::read_state(fx.app->core()).value().chat.busy, !c.stopped);
    }
}

TEST_F(QuietFixture, MuteAndFullScreenShapeTheState) {
    struct Case {
        std::string_view name;
        bool muted, quiet_when_fullscreen, fullscreen;
        bool quiet, frozen;
        int volume;
    };
    const Case cases[] = {
        {"plain", false, true, false, false, false, 80},
        {"muted", true, true, false, false, false, 0},
        {"full screen", false, true, true, true, true, 0},
        {"full screen, not asked for", false, false, true, false, false, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerSettings s;
        s.volume = 80;
        s.muted = c.muted;
        s.quiet_when_fullscreen = c.quiet_when_fullscreen;
        tulv::testing::AppFixture fx(s);
        fx.app->core().fullscreen_active = c.fullscreen;
        ASSERT_EQ(show(apply_quiet(*fx.app->contexts().tray)), "ok");
        const auto state = core::read_state(fx.app->core()).value();
        EXPECT_EQ(state.quiet, c.quiet);
        EXPECT_EQ(state.frozen, c.frozen);
        EXPECT_EQ(state.replyVolume, c.volume);
    }
}

// The watcher's time and desktop, each as the test last set it.
struct SetClock final : WallClock {
    std::int64_t now_ms() override { return now; }
    std::int64_t now = 0;
};
struct SetDesktop final : os::Desktop {
    Result<bool> fullscreen_in_front() override { return answer; }
    Result<bool> answer = false;
};

TEST_F(QuietFixture, TheWatcherEndsAPeriodAndFollowsTheDesktop) {
    ASSERT_EQ(show(set_quiet_mode(*f.app->contexts().tray, QuietChoice::hour)), "ok");
    const auto end = std::get<QuietAt>(*settings().quiet_until).at;
    SetClock clock;
    clock.now = static_cast<std::int64_t>(end) - 1;
    SetDesktop desktop;
    WatchInputs inputs{.desktop = &desktop, .clock = clock};
    WatchState watch;

    watch_pass(*f.app->contexts().tray, inputs, watch);
    EXPECT_TRUE(settings().quiet_until.has_value());
    clock.now = static_cast<std::int64_t>(end);
    watch_pass(*f.app->contexts().tray, inputs, watch);
    EXPECT_EQ(settings().quiet_until, std::nullopt);
    EXPECT_NE(file().find(R"("quietUntil": null)"), std::string::npos);
    EXPECT_FALSE(state().quiet);

    // A full-screen program quiets and freezes her within one pass.
    desktop.answer = true;
    watch_pass(*f.app->contexts().tray, inputs, watch);
    EXPECT_TRUE(state().quiet);
    EXPECT_TRUE(state().frozen);

    // A capture keeps the last answer; a failing check counts as not
    // full-screen and is logged once until a check succeeds.
    f.app->core().capture_in_progress = true;
    desktop.answer = fail("X 显示断开。");
    watch_pass(*f.app->contexts().tray, inputs, watch);
    EXPECT_TRUE(state().frozen);
    f.app->core().capture_in_progress = false;
    watch_pass(*f.app->contexts().tray, inputs, watch);
    watch_pass(*f.app->contexts().tray, inputs, watch);
    EXPECT_FALSE(state().frozen);
    desktop.answer = false;
    watch_pass(*f.app->contexts().tray, inputs, watch);
    desktop.answer = fail("X 显示断开。");
    watch_pass(*f.app->contexts().tray, inputs, watch);
    const auto failures = log_lines("app", "fullscreen_check_failed");
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0]["data"], (json{{"error", "X 显示断开。"}}));
}

}  // namespace
}  // namespace tulv::tray::quiet
