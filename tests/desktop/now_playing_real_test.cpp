// The media players as libplayerctl reads them from a player on the session
// bus that the test drives.
#include "desktop/now_playing_linux.h"

#include <gtest/gtest.h>

#include "support/line_child.h"

namespace tulv::desktop {
namespace {

TEST(MprisSessions, ReadTheTrackAndItsState) {
    testing::LineChild player({testing::support_program("fake_mpris"), "tulvtest"});
    ASSERT_TRUE(player.wait_line("ready"));
    const auto ours = [] {
        std::optional<app::NowPlaying> found;
        auto sessions = read_mpris_sessions();
        EXPECT_TRUE(sessions) << sessions.error();
        if (sessions)
            for (const auto& s : *sessions)
                if (s.application == "tulvtest") found = s;
        return found;
    };
    EXPECT_FALSE(ours()) << "no title yet";
    player.send("play Song|Band");
    ASSERT_TRUE(player.wait_line("playing"));
    EXPECT_EQ(ours(), (app::NowPlaying{"tulvtest", "Song", "Band", "Album", true}));
    player.send("pause");
    ASSERT_TRUE(player.wait_line("paused"));
    EXPECT_EQ(ours(), (app::NowPlaying{"tulvtest", "Song", "Band", "Album", false}));
}

}  // namespace
}  // namespace tulv::desktop
