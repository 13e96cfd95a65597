// The game window in the real desktop shell: built by `open_game_window` on
// its page, it switches pages when opened again (`game-page`) and offers to
// reconnect when the game-progress connection reports a failure. Needs a
// display (the suite runs under xvfb-run); one shell per process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "game/game_window.h"
#include "support/view_host.h"

namespace tulv::shell {
namespace {

using nlohmann::json;
using testing::ViewHost;

ViewHost* game_host() {
    static std::unique_ptr<ViewHost> h = [] {
        auto started = ViewHost::start("gamewindow");
        if (!started) {
            if (started.error() != "no display") ADD_FAILURE() << started.error();
            return std::unique_ptr<ViewHost>();
        }
        return std::move(*started);
    }();
    return h.get();
}

std::string current_page(ViewHost& h) {
    const json page = h.wait_for("game", "return document.querySelector('[aria-current=\"page\"]')?.dataset.page ?? null;");
    return page.is_string() ? page.get<std::string>() : "(none)";
}

TEST(GameWindowView, OpensOnItsPageSwitchesAndOffersToReconnect) {
    auto* h = game_host();
    if (!h) GTEST_SKIP() << "no display";
    // With a character chosen: without one the window offers to choose one
    // instead of reconnecting.
    h->answer_with("get_snapshot", json{{"revision", 1}, {"characterId", "rain"}});
    ASSERT_TRUE(game::open_game_window(h->shell(), {}, "memory", std::nullopt));
    EXPECT_EQ(current_page(*h), "memory");
    // The view subscribed before it asked for the connection.
    ASSERT_TRUE(h->pump_until([&] {
        for (const auto& c : h->commands())
            if (c.label == "game" && c.command == "game_connect") return true;
        return false;
    }));

    ASSERT_TRUE(game::open_game_window(h->shell(), {}, "tasks", std::nullopt));
    const json switched = h->wait_for(
        "game", "return document.querySelector('[aria-current=\"page\"]')?.dataset.page === 'tasks' ? true : null;");
    EXPECT_EQ(switched, true);
    EXPECT_EQ(h->shell().window_labels().size(), 1u);

    h->shell().emit("game-connection", json{{"session", 1}, {"connected", false}, {"error", "无法订阅游戏进度，正在重连…"}}.dump());
    const json footer = h->wait_for("game",
                                    "const b = document.getElementById('game-reconnect');"
                                    "return b && !b.hidden && b.offsetParent !== null ? b.textContent : null;");
    EXPECT_EQ(footer, h->player_text("game.reconnect"));
    EXPECT_TRUE(h->error_logs("game").empty()) << json(h->error_logs("game")).dump();
}

}  // namespace
}  // namespace tulv::shell
