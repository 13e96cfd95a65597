// The friends page in the real desktop shell (WebKitGTK), its commands
// answered by the test: twelve friends sit on the inner ring at one
// distance from her face, the first at the top, and the ring turns on the
// compositor; the turning stops while another window has the keyboard and
// goes on where it was when the window takes it back, and the window put
// away ends. A picture is kept for a person to look at. Needs a display
// (the suite runs under xvfb-run); one shell per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "game/game_window.h"
#include "support/fake_update_window.h"
#include "support/view_host.h"

namespace tulv::shell {
namespace {

using nlohmann::json;
using testing::ViewHost;

json twelve_friends() {
    json friends = json::array();
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        friends.push_back({{"handle", "FRND" + std::string(4 - n.size(), '0') + n},
                           {"name", "朋友" + n},
                           {"since", 100 - i}});
    }
    return friends;
}

TEST(FriendsView, SeatsTwelveFriendsOnATurningRingThatRestsWhileAway) {
    auto started = ViewHost::start("friendsview");
    if (!started) {
        if (started.error() == "no display") GTEST_SKIP() << "no display";
        FAIL() << started.error();
    }
    auto& h = **started;
    h.answer_with("get_snapshot", json{{"revision", 1}, {"characterId", "rain"}});
    h.answer_with("character", json{{"name", "Rain"}});
    h.answer_with("friends", json{{"handle", "MINE2024"},
                                  {"friends", twelve_friends()},
                                  {"incoming", json::array()},
                                  {"outgoing", json::array({{{"handle", "SAGE0004"}, {"name", "Sage"}}})},
                                  {"blocked", json::array()},
                                  {"waiting", 2}});
    h.answer_with("friend_files", json{{"incoming", json::array()}, {"outgoing", json::array()}});
    ASSERT_TRUE(game::open_game_window(h.shell(), h.shell(), testing::no_update, "friends", std::nullopt));
    h.shell().emit("game-state", json{{"session", 1},
                                      {"snapshot",
                                       {{"accountId", "dev-account"},
                                        {"characterId", "rain"},
                                        {"assetsRevision", 1},
                                        {"companion", {{"version", 1}, {"friendsWaiting", 2}}}}}}
                                     .dump());

    // The ring turns while the window has the keyboard: the window gets it
    // first (a window just shown may get it only later).
    ASSERT_TRUE(h.shell().focus("game"));
    // Each ball's distance from the face's centre.
    const json seats = h.wait_for("game", R"(
        if (document.documentElement.classList.contains('is-away')) return null;
        const balls = [...document.querySelectorAll('.fr-slot.is-friend .fr-ball')];
        const face = document.querySelector('.fr-face');
        const page = document.querySelector('.fr-page');
        if (balls.length !== 12 || !face || !page.style.getPropertyValue('--r')) return null;
        // Once every ball has grown in.
        if (balls.some((b) => b.closest('.fr-body').getAnimations().length > 0)) return null;
        const mid = (e) => { const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; };
        const [cx, cy] = mid(face);
        const turning = document.querySelector('.fr-turning').getAnimations()[0];
        return {
          radius: parseFloat(page.style.getPropertyValue('--r')),
          distances: balls.map((b) => { const [x, y] = mid(b); return Math.hypot(x - cx, y - cy); }),
          waiting: document.querySelector('.fr-pill')?.textContent ?? null,
          turning: turning ? turning.playState : null,
        };)");
    ASSERT_TRUE(seats.is_object()) << seats.dump();
    const double radius = seats["radius"];
    EXPECT_GE(radius, 96);
    for (const auto& distance : seats["distances"]) EXPECT_NEAR(distance.get<double>(), radius, 2.0) << seats.dump();
    EXPECT_EQ(seats["turning"], "running");
    EXPECT_TRUE(seats["waiting"].is_string()) << seats.dump();

    // The ring's clock moves while the window has the keyboard, stands
    // while another window has it, and goes on from there.
    const std::string clock = "return document.querySelector('.fr-turning').getAnimations()[0].currentTime;";
    const std::string turning = "document.querySelector('.fr-turning').getAnimations()[0].playState";
    ASSERT_TRUE(h.wait_for("game", "const t = document.querySelector('.fr-turning').getAnimations()[0];"
                                   "return t.currentTime > 300 ? true : null;") == true);
    WindowOptions other;
    other.label = "other";
    other.url = "index.html?view=test";
    other.size = {300, 200};
    ASSERT_TRUE(h.shell().create_window(other));
    ASSERT_TRUE(h.shell().focus("other"));
    ASSERT_TRUE(h.wait_for("game", "return document.documentElement.classList.contains('is-away') && " + turning +
                                       " === 'paused' ? true : null;") == true);
    const auto rested = h.eval("game", clock);
    ASSERT_TRUE(rested) << rested.error();
    ASSERT_TRUE(h.shell().focus("game"));
    ASSERT_TRUE(h.wait_for("game", "return !document.documentElement.classList.contains('is-away') && " + turning +
                                       " === 'running' ? true : null;") == true);
    const auto resumed = h.eval("game", clock);
    ASSERT_TRUE(resumed) << resumed.error();
    // Not started again from the beginning: where it stood, give or take the
    // few milliseconds by which WebKit sets a resumed animation's start on its
    // next frame.
    EXPECT_GE(resumed->get<double>(), rested->get<double>() - 50) << *rested;

    const auto shots = std::getenv("TULV_SHOTS_DIR");
    const auto folder = shots ? std::filesystem::path(shots) : h.data_dir();
    const auto picture = folder / "friends-page.png";
    EXPECT_TRUE(h.screenshot("game", picture)) << picture;
    EXPECT_TRUE(h.error_logs("game").empty()) << json(h.error_logs("game")).dump();

    // Put away by its close button, the window ends: its label is free at once.
    ASSERT_TRUE(h.shell().hide("game"));
    EXPECT_EQ(h.shell().window_labels(), std::vector<std::string>{"other"});
}

}  // namespace
}  // namespace tulv::shell
