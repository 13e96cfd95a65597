// The game window in the real desktop shell: built by `open_game_window` on
// its page, it switches pages when opened again (`game-page`) and offers to
// reconnect when the game-progress connection reports a failure. Needs a
// display (the suite runs under xvfb-run); one shell per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "game/game_window.h"
#include "support/fake_update_window.h"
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
    ASSERT_TRUE(game::open_game_window(h->shell(), h->shell(), testing::no_update, "memory", std::nullopt));
    EXPECT_EQ(current_page(*h), "memory");
    // The view subscribed before it asked for the connection.
    ASSERT_TRUE(h->pump_until([&] {
        for (const auto& c : h->commands())
            if (c.label == "game" && c.command == "game_connect") return true;
        return false;
    }));

    ASSERT_TRUE(game::open_game_window(h->shell(), h->shell(), testing::no_update, "tasks", std::nullopt));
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

// The settings page lists the tool plug-ins as the core gives them, each
// state worded.
TEST(GameWindowView, ListsTheToolPlugInsOnTheSettingsPage) {
    auto* h = game_host();
    if (!h) GTEST_SKIP() << "no display";
    h->answer_with("get_snapshot", json{{"revision", 1}, {"characterId", "rain"}});
    const auto entry = [](std::string name, bool enabled) {
        return json{{"name", name}, {"command", "npx"}, {"args", json::array({"-y", name})}, {"env", json::object()},
                    {"enabled", enabled}};
    };
    h->answer_with("plugins_list",
                   json::array({{{"plugin", entry("github", true)}, {"state", "ready"}, {"title", "GitHub Tools"},
                                 {"tools", 12}, {"reason", nullptr}},
                                {{"plugin", entry("fs", true)}, {"state", "failed"}, {"title", nullptr}, {"tools", 0},
                                 {"reason", "fatal: API_KEY is not set"}},
                                {{"plugin", entry("notes", false)}, {"state", "off"}, {"title", nullptr}, {"tools", 0},
                                 {"reason", nullptr}}}));
    ASSERT_TRUE(game::open_game_window(h->shell(), h->shell(), testing::no_update, "settings", std::nullopt));
    const json states = h->wait_for("game",
                                    "const rows = [...document.querySelectorAll('.g-plugin-row')];"
                                    "return rows.length === 3 ? rows.map((r) => r.querySelector('.g-plugin-state').textContent) : null;");
    const auto filled = [h](const std::string& key, std::string_view name, std::string_view value) {
        auto words = h->player_text(key);
        text::replace_all(words, "{" + std::string(name) + "}", value);
        return words;
    };
    EXPECT_EQ(states, json::array({filled("plugins.ready", "count", "12"),
                                   filled("plugins.failed", "reason", "fatal: API_KEY is not set"),
                                   h->player_text("plugins.off")}));
    EXPECT_TRUE(h->error_logs("game").empty()) << json(h->error_logs("game")).dump();
}

// The `her` page shows what the character can do: the agents as the core
// reports them, the runtime's install following its progress event, and a
// permission that needs the player; a picture is kept for a person to look at.
TEST(GameWindowView, ShowsWhatSheCanDoOnHerPage) {
    auto* h = game_host();
    if (!h) GTEST_SKIP() << "no display";
    h->answer_with("get_snapshot", json{{"revision", 1}, {"characterId", "rain"}});
    h->answer_with("character", json{{"name", "Rain"}});
    h->answer_with("permission_status", json::array({{{"kind", "screen"}, {"state", "notAsked"}}}));
    h->answer_with("get_player_settings",
                   json{{"computerAgents", json::array({"claude"})}, {"appsEnabled", true}, {"activityEnabled", false}});
    h->answer_with("computer_work", false);
    h->answer_with("computer_agents",
                   json::array({{{"kind", "tulv"}, {"installed", false}, {"version", nullptr}, {"ready", false}},
                                {{"kind", "claude"}, {"installed", true}, {"version", "2.0.14"}, {"ready", true}},
                                {{"kind", "codex"}, {"installed", true}, {"version", "0.46.0"}, {"ready", false}},
                                {{"kind", "qwen"}, {"installed", false}, {"version", nullptr}, {"ready", false}}}));
    h->answer_with("component_status", json{{"kind", "vuravirode"}, {"stage", "idle"}, {"percent", 0}, {"error", nullptr}});
    h->answer_with("connected_accounts", json{{"gmail", {{"state", "on"}, {"email", "player@example.com"}}},
                                              {"googlecalendar", {{"state", "off"}}}});
    ASSERT_TRUE(game::open_game_window(h->shell(), h->shell(), testing::no_update, "her", std::nullopt));
    h->shell().emit("game-state", json{{"session", 1},
                                       {"snapshot", {{"accountId", "dev-account"}, {"characterId", "rain"},
                                                     {"assetsRevision", 1}, {"companion", {{"version", 1}}}}}}
                                      .dump());
    const json signed_out = json(h->player_text("settings.computerAgentSignedOut"));
    const json codex = h->wait_for("game", "const s = document.querySelector('[data-agent=\"codex\"] small');"
                                           "return s?.textContent === " + signed_out.dump() + " ? true : null;");
    EXPECT_EQ(codex, true);
    EXPECT_EQ(h->wait_for("game", "return document.querySelector('[data-key=\"perm-screen\"]') ? true : null;"), true);
    // The permissions card's lock stands at a line's height beside its title.
    EXPECT_EQ(h->eval("game", "const r = document.querySelector('[data-key=\"card-permissions\"] .g-card-head > svg')"
                              ".getBoundingClientRect(); return r.height <= 24 && r.width <= 24;"),
              true);

    h->shell().emit("component-progress", json{{"kind", "vuravirode"}, {"stage", "downloading"}, {"percent", 42}}.dump());
    const json installing = h->wait_for(
        "game", "const s = document.querySelector('[data-agent=\"tulv\"] small')?.textContent ?? '';"
                "return s.endsWith('42%') ? s : null;");
    EXPECT_EQ(installing, h->player_text("update.downloading") + " 42%");
    ASSERT_TRUE(h->eval("game", "document.querySelector('[data-account=\"expand\"]').click(); return true;"));
    EXPECT_EQ(h->wait_for("game", "return document.querySelector('[data-toolkit=\"gmail\"]') ? true : null;"), true);

    // The screen follows the page a little later: the picture is taken once
    // the last change, the unfolded accounts, shows there (Gmail's red above
    // its icon's drawing).
    const json icon = h->wait_for("game", "const i = document.querySelector('[data-toolkit=\"gmail\"] .g-account-icon');"
                                          "if (!i) return null; const r = i.getBoundingClientRect();"
                                          "const k = window.devicePixelRatio;"
                                          "return [Math.round((r.x + r.width / 2) * k), Math.round((r.y + 3) * k)];");
    ASSERT_TRUE(icon.is_array());
    EXPECT_TRUE(h->pump_until([&] { return h->pixel("game", icon[0].get<int>(), icon[1].get<int>()) == 0xea4335u; }));
    const auto shots = std::getenv("TULV_SHOTS_DIR");
    const auto folder = shots ? std::filesystem::path(shots) : h->data_dir();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto picture = folder / "game-her-can-do.png";
    EXPECT_TRUE(h->screenshot("game", picture)) << picture;
    EXPECT_TRUE(h->error_logs("game").empty()) << json(h->error_logs("game")).dump();
}

}  // namespace
}  // namespace tulv::shell
