#include "desktop/attention_loop.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/local_zone.h"
#include "support/step_clock.h"
#include "support/test_helpers.h"

namespace tulv::desktop::attention_loop {
namespace {

using day_file::Span;

// A desktop the test sets by hand, counting the full-screen measurements.
class FakeSenses final : public Senses {
public:
    Result<std::optional<ForegroundInfo>> read_foreground(bool measure) override {
        if (measure) ++measurements;
        if (failure) return fail(*failure);
        if (!window) return std::optional<ForegroundInfo>{};
        return std::optional<ForegroundInfo>{ForegroundInfo{*window, measure && full_screen, 1}};
    }
    Presence presence() override { return {idle, locked}; }
    bool sound_playing() override { return sound; }

    std::optional<ForegroundWindow> window;
    std::optional<std::string> failure;
    std::int64_t idle = 0;
    bool locked = false;
    bool sound = false;
    bool full_screen = false;
    int measurements = 0;
};

const ForegroundWindow kEditor{"Editor", "notes.txt - Editor", "editor"};
const ForegroundWindow kBrowser{"Browser", "News", "browser"};

class AttentionLoopTest : public ::testing::Test {
protected:

    // One tick at `now`, the monotonic clock moving with it.
    std::optional<Foreground> tick_at(std::int64_t at, bool enabled = true) {
        now = at;
        return recorder.tick(settings, enabled);
    }
    // Ticks once a second from `from` up to `to`, both included.
    void ticks(std::int64_t from, std::int64_t to) {
        for (std::int64_t t = from; t <= to; ++t) tick_at(t);
    }
    day_file::DayFile today() { return recorded_day::activity_day_cached(store, day_file::local_date(now), now); }
    std::vector<Span> closed_spans() {
        auto day = store.recorded_day.lock();
        return (*day)->has_value() ? (**day)->day.spans : std::vector<Span>{};
    }

    testing::LocalZone zone{"UTC"};
    testing::TempDir dir;
    recorded_day::ActivityStore store{dir.path(), log::Logger(dir.path() / "logs", "session")};
    FakeSenses senses;
    testing::StepClock clock{1'780'000'000};  // 2026-05-28, in the evening (UTC)
    std::int64_t& now = clock.now;
    testing::CountedDays days;
    int& day_changes = days.changes;
    AttentionRecorder recorder{store, senses, clock, days};
    std::optional<AttentionSettings> settings = attention_settings::default_attention_settings();
};

TEST_F(AttentionLoopTest, SpansNeedFiveSecondsAndBreakAfterElevenSecondGaps) {
    struct Case {
        std::string_view name;
        std::int64_t seconds_in_front;  // ticks of the first window
        std::int64_t gap;               // seconds without a tick before it returns; 0: replaced instead
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;  // relative to the first tick
    };
    const Case cases[] = {
        {"four seconds, then replaced", 3, 0, {}},
        {"five seconds, then replaced", 4, 0, {{0, 5}}},
        {"back after a gap of ten", 9, 10, {}},
        {"back after a gap of eleven", 9, 11, {{0, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorded_day::purge_activity(store);
        const std::int64_t start = now + 100;
        senses.window = kEditor;
        ticks(start, start + c.seconds_in_front);
        if (c.gap == 0) {
            senses.window = kBrowser;
            tick_at(now + 1);
        } else {
            // The gap is counted from the span's last observed second.
            tick_at(now + 1 + c.gap);
        }
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        for (const auto& span : closed_spans()) got.emplace_back(span.start - start, span.end - start);
        EXPECT_EQ(got, c.spans);
    }
}

TEST_F(AttentionLoopTest, TitleChangeAndIgnoredWindowsEndTheSpan) {
    senses.window = kEditor;
    ticks(now, now + 5);
    senses.window = ForegroundWindow{"Editor", "other.txt - Editor", "editor"};
    EXPECT_EQ(tick_at(now + 1), Foreground{*senses.window});
    ASSERT_EQ(closed_spans().size(), 1u);
    settings->ignore_titles = {"Private"};
    senses.window = ForegroundWindow{"Editor", "Private notes - Editor", "editor"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(tick_at(now + 1), Foreground{NoWindow{}});
    auto day = store.recorded_day.lock();
    EXPECT_FALSE((**day)->open_span);
    EXPECT_EQ((**day)->day.spans.size(), 1u) << "the one-second span of other.txt is dropped";
}

TEST_F(AttentionLoopTest, IdleFiveMinutesIsAwayUnlessSomethingShowsPresence) {
    struct Case {
        std::string_view name;
        std::int64_t idle;
        bool sound;
        bool full_screen;
        std::optional<std::int64_t> away_since;  // relative to now
        int measurements;
    };
    const Case cases[] = {
        {"idle 299", 299, false, false, std::nullopt, 0},
        {"idle 300", 300, false, false, -300, 1},
        {"idle 300 with sound", 300, true, false, std::nullopt, 0},
        {"idle 300 full screen", 300, false, true, std::nullopt, 1},
        {"idle two hours with sound", 7'200, true, false, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorded_day::purge_activity(store);
        testing::CountedDays unheard;
        AttentionRecorder fresh{store, senses, clock, unheard};
        senses.window = kEditor;
        senses.idle = 0;
        senses.measurements = 0;
        tick_at(now + 1);
        senses.idle = c.idle;
        senses.sound = c.sound;
        senses.full_screen = c.full_screen;
        fresh.tick(settings, true);
        auto day = store.recorded_day.lock();
        const auto& away = (**day)->away_since;
        EXPECT_EQ(away ? std::optional<std::int64_t>(*away - now) : std::nullopt, c.away_since);
        EXPECT_EQ(senses.measurements, c.measurements);
    }
}

TEST_F(AttentionLoopTest, SoundKeepsThePlayerPresentForThreeHoursOnly) {
    senses.window = kEditor;
    senses.sound = true;
    tick_at(now);
    senses.idle = 10'799;
    tick_at(now + 1);
    const std::int64_t mark = now;
    senses.idle = 10'800;
    tick_at(mark + 299);
    EXPECT_FALSE((**store.recorded_day.lock())->away_since);
    senses.idle = 10'800 + 300;
    tick_at(mark + 300);
    EXPECT_EQ((**store.recorded_day.lock())->away_since, mark) << "dated at the last sign of presence";
}

TEST_F(AttentionLoopTest, AwayCutsTheSpanBackAndPresenceEndsTheAwayPeriod) {
    senses.window = kEditor;
    const std::int64_t start = now;
    ticks(start, start + 400);
    senses.idle = 300;
    tick_at(now + 1);
    ASSERT_EQ(closed_spans().size(), 1u);
    EXPECT_EQ(closed_spans()[0].end, now - 300) << "the span ends at the last input";
    senses.idle = 0;
    tick_at(now + 20);
    EXPECT_EQ(today().away, (std::vector<day_file::Away>{{now - 20 - 300, now}}));
}

TEST_F(AttentionLoopTest, ALockShorterThanFiveSecondsLeavesNoAwayPeriod) {
    for (const std::int64_t locked_for : {4, 5}) {
        SCOPED_TRACE(locked_for);
        recorded_day::purge_activity(store);
        senses.window = kEditor;
        tick_at(now + 1);
        senses.locked = true;
        const std::int64_t since = now + 1;
        tick_at(since);
        EXPECT_EQ(tick_at(since + locked_for - 1), Foreground{NoWindow{}});
        senses.locked = false;
        tick_at(since + locked_for);
        EXPECT_EQ(today().away.size(), locked_for == 5 ? 1u : 0u);
    }
}

TEST_F(AttentionLoopTest, MidnightSplitsTheSpanAndWakesTheUploadOnce) {
    const std::int64_t midnight = day_file::local_midnight(day_file::Date(std::chrono::sys_days(day_file::local_date(now)) + std::chrono::days(1)));
    senses.window = kEditor;
    ticks(midnight - 30, midnight + 3);
    EXPECT_EQ(day_changes, 1);
    const auto yesterday = day_file::read_day_file(store.folder, day_file::local_date(midnight - 1));
    ASSERT_EQ(yesterday.spans.size(), 1u);
    EXPECT_EQ(yesterday.spans[0].start, midnight - 30);
    EXPECT_EQ(yesterday.spans[0].end, midnight);
    auto day = store.recorded_day.lock();
    EXPECT_EQ((**day)->open_span->start, midnight);
}

TEST_F(AttentionLoopTest, SwitchingOffPurgesOnceAndRecordsNothing) {
    senses.window = kEditor;
    ticks(now, now + 40);
    ASSERT_TRUE(std::filesystem::exists(store.folder)) << "saved after 30 s";
    EXPECT_EQ(tick_at(now + 1, false), Foreground{NoWindow{}});
    EXPECT_FALSE(std::filesystem::exists(store.folder));
    EXPECT_FALSE(**store.recorded_day.lock());
    // A file that appears while recording stays off is not purged again.
    testing::write_file(store.folder / "later.txt", "x");
    tick_at(now + 1, false);
    EXPECT_TRUE(std::filesystem::exists(store.folder / "later.txt"));
    EXPECT_FALSE(**store.recorded_day.lock());
}

TEST_F(AttentionLoopTest, SavesAtMostEveryThirtySeconds) {
    senses.window = kEditor;
    const auto file = day_file::day_path(store.folder, day_file::local_date(now));
    ticks(now, now + 29);
    EXPECT_FALSE(std::filesystem::exists(file));
    tick_at(now + 1);
    EXPECT_EQ(day_file::read_day_file(store.folder, day_file::local_date(now)).spans.size(), 1u);
}

TEST(AttentionPublish, ChangesOnlyWhatDiffers) {
    core::AppSnapshot state;
    EXPECT_FALSE(apply_foreground(state, NoWindow{}));
    EXPECT_TRUE(apply_foreground(state, kEditor));
    EXPECT_FALSE(apply_foreground(state, kEditor));
    EXPECT_TRUE(apply_foreground(state, std::string("读取窗口列表失败：gone")));
    EXPECT_EQ(state.attention, kEditor) << "an error keeps the window";
    EXPECT_FALSE(apply_foreground(state, std::string("读取窗口列表失败：gone")));
    EXPECT_TRUE(apply_foreground(state, kEditor)) << "the error is cleared";
    EXPECT_FALSE(state.attentionError);
    EXPECT_TRUE(apply_foreground(state, NoWindow{}));
    EXPECT_FALSE(state.attention);
}

}  // namespace
}  // namespace tulv::desktop::attention_loop
