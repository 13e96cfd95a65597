// The media players as libplayerctl reads them from a player on the session
// bus that the test drives.
#include "desktop/now_playing_linux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "support/line_child.h"

namespace tulv::desktop {
namespace {

// The player is a child of the test: only the test's own process counts as
// the program here, so it is someone else's.
bool only_this_process(std::int64_t pid) { return pid == ::getpid(); }

TEST(MprisSessions, ReadTheTrackAndItsState) {
    testing::LineChild player({testing::support_program("fake_mpris"), "tulvtest"});
    ASSERT_TRUE(player.wait_line("ready"));
    const auto ours = [] {
        std::optional<core::NowPlaying> found;
        auto sessions = read_mpris_sessions_except(only_this_process);
        EXPECT_TRUE(sessions) << sessions.error();
        if (sessions)
            for (const auto& s : *sessions)
                if (s.application == "tulvtest") found = s;
        return found;
    };
    EXPECT_FALSE(ours()) << "no title yet";
    player.send("play Song|Band");
    ASSERT_TRUE(player.wait_line("playing"));
    EXPECT_EQ(ours(), (core::NowPlaying{"tulvtest", "Song", "Band", "Album", true}));
    player.send("pause");
    ASSERT_TRUE(player.wait_line("paused"));
    EXPECT_EQ(ours(), (core::NowPlaying{"tulvtest", "Song", "Band", "Album", false}));
}

// A player of the program's own process tree (WebKit's, for a page that
// plays her voice or a film) is not the player's music.
TEST(MprisSessions, LeaveOutThePlayersOfTheProgramsOwnProcesses) {
    testing::LineChild player({testing::support_program("fake_mpris"), "tulvown"});
    ASSERT_TRUE(player.wait_line("ready"));
    player.send("play Her voice|Tulv");
    ASSERT_TRUE(player.wait_line("playing"));
    const auto named = [](const Result<std::vector<core::NowPlaying>>& sessions) {
        EXPECT_TRUE(sessions) << sessions.error();
        return sessions && std::ranges::any_of(*sessions, [](const auto& s) { return s.application == "tulvown"; });
    };
    EXPECT_TRUE(named(read_mpris_sessions_except(only_this_process)));
    EXPECT_FALSE(named(read_mpris_sessions())) << "a child of the program is the program";
}

}  // namespace
}  // namespace tulv::desktop
