#include "desktop/day_summary.h"

#include <gtest/gtest.h>

#include "support/local_zone.h"

#include <nlohmann/json.hpp>

namespace tulv::desktop::day_summary {
namespace {

using day_file::DayFile;
using day_file::Play;
using day_file::Span;
using Json = nlohmann::json;

class DaySummaryTest : public ::testing::Test {
protected:
    testing::LocalZone zone{"Asia/Shanghai"};
};

Span span(std::string app, std::int64_t start, std::int64_t seconds, std::string title = "t") {
    return {app, app + ".bin", std::move(title), start, start + seconds};
}

TEST_F(DaySummaryTest, RoundsMinutesAndListsAppsOfThirtySecondsOrMore) {
    struct Case {
        std::int64_t seconds;
        std::optional<std::int64_t> minutes;  // none: not listed
    };
    const Case cases[] = {{29, std::nullopt}, {30, 1}, {89, 1}, {90, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const auto summary = day_summary(DayFile{{span("a", 0, c.seconds)}, {}, {}}, 1000);
        ASSERT_TRUE(summary);
        if (!c.minutes) {
            EXPECT_TRUE((*summary)["apps"].empty());
            EXPECT_TRUE((*summary)["spans"].empty());
        } else {
            EXPECT_EQ((*summary)["apps"][0]["minutes"], *c.minutes);
            EXPECT_EQ((*summary)["spans"][0]["minutes"], *c.minutes);
        }
    }
}

TEST_F(DaySummaryTest, NoSpansNoSummary) {
    EXPECT_FALSE(day_summary(DayFile{{}, {{1, 100}}, {{"s", "a", 1, std::nullopt}}}, 100));
}

TEST_F(DaySummaryTest, KeepsTwelveAppsAndEightSpansInTheirOrder) {
    DayFile day;
    // Thirteen apps, "m" the shortest; "b" and "c" equally long.
    for (int i = 0; i < 13; ++i) day.spans.push_back(span(std::string(1, char('a' + i)), i * 1000, 600 - i * 30));
    day.spans[2].end = day.spans[2].start + 570;
    // "h" and "i" compete for the eighth place.
    day.spans[8].end = day.spans[8].start + 390;
    const auto summary = *day_summary(day, 0);
    ASSERT_EQ(summary["apps"].size(), 12u);
    EXPECT_EQ(summary["apps"][1]["app"], "b");
    EXPECT_EQ(summary["apps"][2]["app"], "c");
    EXPECT_EQ(summary["apps"][11]["app"], "l");
    ASSERT_EQ(summary["spans"].size(), 8u);
    EXPECT_EQ(summary["spans"][7]["app"], "h") << "ties keep the one recorded first, listed by start";
    EXPECT_EQ(summary["firstAt"], "1970-01-01T08:00:00+08:00");
    EXPECT_EQ(summary.begin().key(), "activeMinutes");
}

TEST_F(DaySummaryTest, SameNameTwoExecutablesAndMusicTotals) {
    DayFile day{{{"Editor", "a", "t", 0, 60}, {"Editor", "b", "t", 100, 160}},
                {},
                {{"Song", "X", 0, 100}, {"Other", "Y", 0, 150}, {"Song", "X", 200, std::nullopt}}};
    const auto summary = *day_summary(day, 300);
    EXPECT_EQ(summary["apps"].size(), 2u);
    EXPECT_EQ(summary["music"], Json::parse(R"([{"artist":"X","title":"Song"},{"artist":"Y","title":"Other"}])"));
}

TEST_F(DaySummaryTest, CutsTitlesByCharactersAndFitsTheCap) {
    std::string long_title;
    for (int i = 0; i < 200; ++i) long_title += "字";
    DayFile day{{span("a", 0, 60, long_title)}, {}, {}};
    auto summary = *day_summary(day, 0);
    EXPECT_EQ(summary["spans"][0]["title"].get<std::string>().size(), 120u * 3);

    DayFile big;
    for (int i = 0; i < 12; ++i) big.spans.push_back(span(std::string(40, char('a' + i)), i * 1000, 600, long_title));
    for (int i = 0; i < 5; ++i) big.music.push_back({long_title + char('a' + i), long_title, 0, 10});
    summary = *day_summary(big, 0);
    EXPECT_LE(summary.dump().size(), kMaxSummaryBytes);
    EXPECT_GT(summary["spans"].size(), 0u);
    EXPECT_LT(summary["spans"].size(), 8u) << "the latest-starting spans go first";
    EXPECT_EQ(summary["spans"][0]["app"], std::string(40, 'a'));
    EXPECT_EQ(summary["music"].size(), 5u);
    EXPECT_EQ(summary["apps"].size(), 12u);
}

TEST(RecentApps, MergeTheLastHalfHour) {
    constexpr std::int64_t now = 100'000;
    // `at` seconds before now, lasting `seconds`.
    const auto ago = [](std::string app, std::int64_t at, std::int64_t seconds) {
        return Span{std::move(app), "proc", "t", now - at, now - at + seconds};
    };
    struct Case {
        std::string_view name;
        std::vector<Span> spans;
        std::vector<RecentApp> want;
    };
    std::vector<Span> nine;
    for (int i = 0; i < 9; ++i) nine.push_back(ago(std::string(1, char('a' + i)), 1700 - i * 100, 60));
    std::vector<RecentApp> last_eight;
    for (int i = 1; i < 9; ++i) last_eight.push_back({std::string(1, char('a' + i)), 1});
    const Case cases[] = {
        {"only the part inside the window counts", {ago("A", 2400, 1200)}, {{"A", 10}}},
        {"29 s is left out", {ago("A", 100, 29)}, {}},
        {"89 s is one minute, 90 s two", {ago("A", 500, 89), ago("B", 300, 90)}, {{"A", 1}, {"B", 2}}},
        {"a long span between keeps two entries", {ago("A", 900, 60), ago("B", 800, 30), ago("A", 700, 60)},
         {{"A", 1}, {"B", 1}, {"A", 1}}},
        {"a short span between joins them", {ago("A", 900, 60), ago("B", 800, 29), ago("A", 700, 60)}, {{"A", 2}}},
        {"the process stands in for a missing name", {Span{"", "editor", "t", now - 60, now}}, {{"editor", 1}}},
        {"nine apps: the last eight", nine, last_eight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recent_apps(c.spans, now), c.want);
    }
}

}  // namespace
}  // namespace tulv::desktop::day_summary
