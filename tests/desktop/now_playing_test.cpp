#include "desktop/now_playing.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/local_zone.h"
#include "support/step_clock.h"
#include "support/test_helpers.h"

namespace tulv::desktop::now_playing {
namespace {

NowPlaying session(std::string application, std::string title, bool playing, std::string album = "A") {
    return {std::move(application), std::move(title), "Band", std::move(album), playing};
}

TEST(NowPlayingTrack, TheFirstPlayingSessionWithATitle) {
    struct Case {
        std::string_view name;
        Result<std::vector<NowPlaying>> sessions;
        std::optional<std::string> application;
    };
    const Case cases[] = {
        {"paused, then playing", std::vector{session("a", "One", false), session("b", "Two", true)}, "b"},
        {"playing without a title", std::vector{session("a", "", true)}, std::nullopt},
        {"a failed read", fail("no bus"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto track = current_track(c.sessions);
        EXPECT_EQ(track ? std::optional(track->application) : std::nullopt, c.application);
    }
}

// The tracker's world as the test sets it before each poll.
struct FakeTracker final : TrackerState {
    bool enabled() override { return on; }
    Result<std::vector<NowPlaying>> read_sessions() override { return read; }
    void day_changed() override { ++day_changes; }
    void publish(const std::optional<NowPlaying>& track) override { published.push_back(track); }
    void music_started() override { ++reactions; }

    bool on = true;
    std::vector<NowPlaying> read;
    std::vector<std::optional<NowPlaying>> published;
    int reactions = 0;
    int day_changes = 0;
};

class NowPlayingPolls : public ::testing::Test {
protected:
    // One poll at `at` with these sessions.
    void poll(std::int64_t at, std::vector<NowPlaying> sessions, bool on = true) {
        now = at;
        tracker.read = std::move(sessions);
        tracker.on = on;
        poll_once(wiring, last);
    }
    std::vector<day_file::Play> music() { return (**store.recorded_day.lock())->day.music; }

    testing::LocalZone zone{"UTC"};
    testing::TempDir dir;
    recorded_day::ActivityStore store{dir.path(), log::Logger(dir.path() / "logs", "session")};
    testing::StepClock clock{1'780'000'000};
    std::int64_t& now = clock.now;
    FakeTracker tracker;
    std::vector<std::optional<NowPlaying>>& published = tracker.published;
    int& reactions = tracker.reactions;
    int& day_changes = tracker.day_changes;
    LastMusic last = LastMusic::not_observed;
    TrackerWiring wiring{store, {}, tracker, clock};
};

TEST_F(NowPlayingPolls, OnePlayPerStretchAndAReactionAfterSilence) {
    poll(now, {session("a", "One", true)});
    EXPECT_EQ(reactions, 0) << "music already playing at the first poll";
    poll(now + 5, {session("b", "One", true, "Other album")});
    EXPECT_EQ(music().size(), 1u) << "another player or album is the same track";
    poll(now + 5, {session("a", "Two", true)});
    poll(now + 5, {session("a", "Two", false)});
    poll(now + 5, {session("a", "Two", true)});
    EXPECT_EQ(reactions, 1) << "only the resume after a poll without music";
    const std::int64_t start = now - 20;
    EXPECT_EQ(music(), (std::vector<day_file::Play>{{"One", "Band", start, start + 10},
                                                    {"Two", "Band", start + 10, start + 15},
                                                    {"Two", "Band", start + 20, std::nullopt}}));
    ASSERT_EQ(published.size(), 5u);
    EXPECT_FALSE(published[3]);
}

TEST_F(NowPlayingPolls, RecordingOffReadsNothingAndPublishesNothing) {
    poll(now, {session("a", "One", true)});
    poll(now + 5, {session("a", "One", true)}, false);
    EXPECT_FALSE(published.back());
    poll(now + 5, {session("a", "One", true)});
    EXPECT_EQ(reactions, 0) << "switching on while music plays is no start";
}

TEST_F(NowPlayingPolls, MidnightClosesThePlayAndReopensIt) {
    const std::int64_t midnight = day_file::local_midnight(day_file::Date(std::chrono::sys_days(day_file::local_date(now)) + std::chrono::days(1)));
    poll(midnight - 10, {session("a", "One", true)});
    poll(midnight + 2, {session("a", "One", true)});
    EXPECT_EQ(day_changes, 1);
    const auto old_day = day_file::read_day_file(store.folder, day_file::local_date(midnight - 1));
    EXPECT_EQ(old_day.music, (std::vector<day_file::Play>{{"One", "Band", midnight - 10, midnight}}));
    EXPECT_EQ(music(), (std::vector<day_file::Play>{{"One", "Band", midnight + 2, std::nullopt}}));
}

}  // namespace
}  // namespace tulv::desktop::now_playing
