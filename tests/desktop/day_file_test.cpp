#include "desktop/day_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "desktop/recorded_day.h"
#include "log/logger.h"
#include "support/local_zone.h"
#include "support/test_helpers.h"

namespace tulv::desktop::day_file {
namespace {

using namespace std::chrono;
using recorded_day::ActivityStore;

constexpr Date kDay{year(2026), March, day(7)};

TEST(DayFileReader, ReadsOnlyWellFormedDays) {
    const DayFile full{{{"Editor", "editor", "notes", 10, 20}}, {{30, 40}}, {{"Song", "Band", 50, std::nullopt}}};
    struct Case {
        std::string_view name;
        std::string text;
        DayFile want;
    };
    const Case cases[] = {
        {"objects", R"({"spans":[{"app":"Editor","process":"editor","title":"notes","start":10,"end":20}],)"
                    R"("away":[{"start":30,"end":40}],"music":[{"title":"Song","artist":"Band","start":50,"end":null}]})",
         full},
        {"array forms", R"([[["Editor","editor","notes",10,20]],[[30,40]],[["Song","Band",50,null]]])", full},
        {"play without end, extra keys everywhere",
         R"({"x":1,"spans":[{"app":"Editor","process":"editor","title":"notes","start":10,"end":20,"y":[]}],)"
         R"("away":[{"start":30,"end":40,"z":null}],"music":[{"title":"Song","artist":"Band","start":50}]})",
         full},
        {"empty text", "", {}},
        {"empty array", "[]", {}},
        {"a fraction", R"({"spans":[],"away":[{"start":1.5,"end":4}],"music":[]})", {}},
        {"an exponent", R"({"spans":[],"away":[{"start":1e1,"end":40}],"music":[]})", {}},
        {"above 64 bits", R"({"spans":[],"away":[{"start":9223372036854775808,"end":4}],"music":[]})", {}},
        {"byte-order mark", "\xEF\xBB\xBF{\"spans\":[],\"away\":[[1,9]],\"music\":[]}", {}},
        {"trailing text", R"({"spans":[],"away":[[1,9]],"music":[]} x)", {}},
        {"repeated key", R"({"spans":[],"spans":[],"away":[[1,9]],"music":[]})", {}},
        {"missing key", R"({"spans":[],"away":[[1,9]]})", {}},
        {"null list", R"({"spans":null,"away":[[1,9]],"music":[]})", {}},
        {"play array without its fourth value", R"({"spans":[],"away":[[1,9]],"music":[["a","b",3]]})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_day_file(c.text), c.want);
    }
}

TEST(DayFileReader, WritesWhatItReads) {
    const DayFile day{{{"Editor", "editor", "notes", -5, 20}}, {{30, 40}}, {{"Song", "", 50, std::nullopt}, {"B", "C", 1, 2}}};
    const std::string text = write_day_file(day);
    EXPECT_EQ(text, R"({"spans":[{"app":"Editor","process":"editor","title":"notes","start":-5,"end":20}],)"
                    R"("away":[{"start":30,"end":40}],"music":[{"title":"Song","artist":"","start":50,"end":null},)"
                    R"({"title":"B","artist":"C","start":1,"end":2}]})");
    EXPECT_EQ(parse_day_file(text), day);
}

TEST(DayKey, ParsesOnlyRealDates) {
    struct Case {
        std::string_view text;
        std::optional<Date> want;
    };
    const Case cases[] = {
        {"2026-03-07", kDay},     {"2025-02-30", std::nullopt}, {"2025/05/01", std::nullopt},
        {"2025-5-01", std::nullopt}, {"+202-05-01", std::nullopt}, {"2024-02-29", Date{year(2024), February, day(29)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_day_key(c.text), c.want);
        if (c.want) {
            EXPECT_EQ(day_key(*c.want), c.text);
        }
    }
}

ActivityDay day_with(std::optional<Span> span, std::optional<std::int64_t> away_since) {
    ActivityDay day = new_activity_day({}, "/nowhere", kDay, {});
    day.open_span = std::move(span);
    day.away_since = away_since;
    return day;
}

TEST(RecordedDay, SnapshotKeepsRecordsOfFiveSeconds) {
    struct Case {
        std::int64_t span_end;
        std::int64_t now;
        std::size_t spans;
        std::size_t away;
    };
    // The span starts at 100, the away period at 200.
    const Case cases[] = {{104, 204, 0, 0}, {105, 205, 1, 1}, {104, 205, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span_end);
        const auto snapshot = snapshot_day(day_with(Span{"a", "p", "t", 100, c.span_end}, 200), c.now);
        EXPECT_EQ(snapshot.spans.size(), c.spans);
        EXPECT_EQ(snapshot.away.size(), c.away);
    }
}

TEST(RecordedDay, ClosingNeverLengthensASpan) {
    struct Case {
        std::int64_t at;
        std::vector<Span> spans;
    };
    const Case cases[] = {
        {150, {{"a", "p", "t", 100, 120}}},  // after its last second: keeps it
        {110, {{"a", "p", "t", 100, 110}}},  // before: shortened
        {104, {}},                           // shortened below five seconds: dropped
        {50, {}},                            // before its start: nothing left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        auto day = day_with(Span{"a", "p", "t", 100, 120}, std::nullopt);
        close_open_records(day, c.at);
        EXPECT_EQ(day.day.spans, c.spans);
        EXPECT_FALSE(day.open_span);
        EXPECT_EQ(day.version, 1u);
    }
}

TEST(RecordedDay, RollsOverAtLocalMidnight) {
    testing::LocalZone zone("Asia/Shanghai");
    const Date next{year(2026), March, day(8)};
    const std::int64_t midnight = local_midnight(next);
    EXPECT_EQ(local_date(midnight), next);
    EXPECT_EQ(local_date(midnight - 1), kDay);

    auto day = day_with(Span{"a", "p", "t", midnight - 100, midnight + 3}, std::nullopt);
    day.day.music.push_back({"Song", "Band", midnight - 50, std::nullopt});
    day.track = std::pair<std::string, std::string>{"Song", "Band"};
    const DayFile next_content{{}, {{1, 9}}, {}};
    auto writes = roll_over_day(day, next, midnight + 4, next_content, {});
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_FALSE(writes[0].only_if_newer);
    EXPECT_EQ(writes[0].date, kDay);
    EXPECT_EQ(writes[0].day.spans, (std::vector<Span>{{"a", "p", "t", midnight - 100, midnight}}));
    EXPECT_EQ(writes[0].day.music[0].end, midnight);
    EXPECT_TRUE(writes[1].only_if_newer);
    EXPECT_EQ(writes[1].date, next);
    EXPECT_EQ(day.day.away, next_content.away);
    EXPECT_EQ(day.day.music, (std::vector<Play>{{"Song", "Band", midnight + 4, std::nullopt}}));
    EXPECT_TRUE(roll_over_day(day, next, midnight + 5, {}, {}).empty());
}

class ActivityStoreTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    ActivityStore store{dir.path(), log::Logger(dir.path() / "logs", "session")};

    void record(std::uint64_t version, std::uint64_t saved_version) {
        auto day = new_activity_day({}, store.folder, kDay, {});
        day.version = version;
        day.saved_version = saved_version;
        **store.recorded_day.lock() = std::move(day);
    }
    DayWrite write(bool only_if_newer, std::uint64_t version, std::int64_t marker) {
        return {only_if_newer, version, store.folder, DayFile{{}, {{marker, marker + 10}}, {}}, kDay};
    }
    std::optional<std::int64_t> saved_marker() {
        auto day = read_day_file(store.folder, kDay);
        if (day.away.empty()) return std::nullopt;
        return day.away[0].start;
    }
};

TEST_F(ActivityStoreTest, SavesOnlyNewerVersionsOfARecordedDay) {
    recorded_day::save_day_files(store, {write(false, 0, 1)});
    EXPECT_EQ(saved_marker(), std::nullopt) << "no recorded day: nothing is written";

    record(3, 0);
    recorded_day::save_day_files(store, {write(true, 3, 2)});
    EXPECT_EQ(saved_marker(), 2);
    EXPECT_EQ((*store.recorded_day.lock())->value().saved_version, 3u);
    struct Case {
        bool only_if_newer;
        std::uint64_t version;
        std::int64_t want;
    };
    const Case cases[] = {{true, 3, 2}, {true, 2, 2}, {true, 4, 5}, {false, 1, 6}};
    std::int64_t marker = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        recorded_day::save_day_files(store, {write(c.only_if_newer, c.version, marker++)});
        EXPECT_EQ(saved_marker(), c.want);
    }
}

TEST_F(ActivityStoreTest, CachedReadTakesTheRecordedDayFromMemory) {
    testing::write_file(day_path(store.folder, kDay), R"({"spans":[],"away":[[1,9]],"music":[]})");
    EXPECT_EQ(recorded_day::activity_day_cached(store, kDay, 100).away.size(), 1u);
    record(1, 0);
    (*store.recorded_day.lock())->value().open_span = Span{"a", "p", "t", 100, 110};
    const auto day = recorded_day::activity_day_cached(store, kDay, 120);
    EXPECT_TRUE(day.away.empty());
    EXPECT_EQ(day.spans.size(), 1u);
}

TEST_F(ActivityStoreTest, PurgeRemovesEverythingAndLaterSavesWriteNothing) {
    record(1, 0);
    (*store.uploaded_days.lock())->emplace("2026-03-07", "{}");
    testing::write_file(store.folder / "notes.txt", "kept?");
    recorded_day::purge_activity(store);
    EXPECT_FALSE(std::filesystem::exists(store.folder));
    EXPECT_FALSE(**store.recorded_day.lock());
    EXPECT_TRUE((*store.uploaded_days.lock())->empty());
    recorded_day::save_day_files(store, {write(false, 2, 1)});
    EXPECT_FALSE(std::filesystem::exists(store.folder));
}

TEST_F(ActivityStoreTest, PruneDeletesOnlyDayFilesOlderThanAYear) {
    const std::vector<std::pair<std::string, bool>> files = {
        {"2025-03-07.json", true}, {"2025-03-06.json", false}, {"2025-03-06.txt", true},
        {"notes.json", true},      {"2026-03-07.json", true},  {"2020-02-30.json", true},
    };
    for (const auto& [name, kept] : files) testing::write_file(store.folder / name, "{}");
    recorded_day::prune_old_days(store.folder, kDay);
    for (const auto& [name, kept] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::filesystem::exists(store.folder / name), kept);
    }
}

}  // namespace
}  // namespace tulv::desktop::day_file
