// A tool plug-in pasted into the game window of the real program, as the
// player adds one: the development character on a desktop of her own
// (pet_desktop.h), signed in through the login window (pet_program.h), the
// game window opened on its settings page the way the pet's menu opens it.
// The configuration is typed into the plug-in box with xdotool, read and
// added with clicks; the program starts the MCP server on the protocol's own
// SDK (support/mcp) and asks it for its tools, the panel shows it ready, and
// the next beat to the service offers it. What the page shows is read
// through WebKit's inspector (page_inspector.h). A picture of the screen is
// kept under $TULV_SHOTS_DIR when set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "support/dev_service_computer.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"
#include "support/player_click.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

// The game window opens at 1180 × 840 with the product's name as its title.
constexpr int kGameWidth = 1180, kGameHeight = 840;

struct PluginStage : PetStage {
    std::optional<PageInspector> inspector;
    std::optional<Box> game;
};

// Made at the first case, ended at the process's exit.
PluginStage& plugin_stage() {
    static PluginStage s;
    static const bool started = [] { return s.start([] { return inspect_without_sound(s.inspector); }); }();
    (void)started;
    return s;
}

// The page's value of `expression`, or what went wrong (which equals no
// value looked for).
json in_view(std::string_view view, const std::string& expression) {
    return plugin_stage().inspector->value_or_failure(view, expression);
}
json in_game(const std::string& expression) { return in_view("game", expression); }

std::optional<Box> game_on_screen() {
    const auto box = plugin_stage().window_box(kChatTitle);
    if (!box || box->width != kGameWidth || box->height != kGameHeight) return std::nullopt;
    return box;
}

// A click of the player's on the game window's element.
::testing::AssertionResult click_in_game(std::string_view selector) {
    const Box game = plugin_stage().game.value_or(Box{});
    return click_as_player([](const std::string& e) { return in_game(e); }, game.x, game.y, selector, 10s);
}

// Whether a beat to the service offered the plug-in with all its tools.
bool beat_offers_paged(const DevComputer& dev) {
    for (const auto& beat : dev.beats())
        for (const auto& plugin : beat.value("plugins", json::array()))
            if (plugin.value("name", "") == "paged" && plugin.value("tools", json::array()).size() == 5) return true;
    return false;
}

TEST(PluginsReal, APlugInPastedInTheGameWindowIsProbedAndGoesOutWithTheBeat) {
    auto& s = plugin_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_GT(s.shown_pet().area(), 0);
    // The login window carries the same title until it goes.
    ASSERT_TRUE(wait_until([&] { return !s.window_box(kChatTitle).has_value(); }, 30s)) << "the login window stayed";

    const auto opened = s.inspector->evaluate("pet", invoke_script("open_game", {{"page", "settings"}}));
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(wait_until([&] { return (s.game = game_on_screen()).has_value(); }, 90s))
        << "no game window of 1180 × 840; events: " << s.program->events();
    ASSERT_TRUE(wait_until([] { return in_game(kSettingsSettled) == true; }, 60s))
        << "no plug-in box: " << in_game("[document.location.search, document.body.innerText.slice(0, 400)]").dump()
        << "; events: " << s.program->events();

    // The player's paste, key by key into the box under the pointer.
    const std::string pasted = R"({"mcpServers":{"paged":{"command":"node","args":[")" +
                               std::string(TULV_TEST_MCP_DIR) + R"(/fake_mcp_server.mjs","pages"]}}})";
    ASSERT_TRUE(click_in_game(".g-plugin-paste"));
    ASSERT_TRUE(wait_until([] { return in_game("document.activeElement === " + page_element(".g-plugin-paste")) == true; },
                           10s));
    ASSERT_TRUE(run_command("xdotool type --delay 20 '" + pasted + "'"));
    ASSERT_TRUE(wait_until([&] { return in_game(page_element(".g-plugin-paste") + ".value") == pasted; }, 30s))
        << in_game(page_element(".g-plugin-paste") + ".value").dump();

    ASSERT_TRUE(click_in_game("[data-action=\"plugins-read\"]"));
    ASSERT_TRUE(wait_until([] { return in_game("!!" + page_element("[data-action=\"plugins-add\"]")) == true; }, 30s))
        << in_game(page_element(".g-plugin-problem") + "?.textContent ?? null").dump();
    EXPECT_EQ(in_game(page_element(".g-plugin-offer strong") + ".textContent"), "paged");
    ASSERT_TRUE(click_in_game("[data-action=\"plugins-add\"]"));

    // Checked against the server, the row turns ready with its title and
    // the count of its tools (the list is read again while it is checked).
    const std::string row = page_element(".g-plugin-row[data-plugin=\"paged\"]");
    ASSERT_TRUE(wait_until([&] { return in_game(row + "?.dataset.state ?? null") == "ready"; }, 90s))
        << in_game(row + "?.textContent ?? null").dump() << "; events: " << s.program->events();
    EXPECT_EQ(in_game(row + ".querySelector('.st-title').textContent"), "Paged Tools");
    EXPECT_EQ(in_game(page_element(".g-plugin-paste") + ".value"), "");

    const auto picture = s.desktop.grab(*s.game);
    keep_shot(picture, "game-plugin-ready");

    EXPECT_TRUE(wait_until([&] { return beat_offers_paged(s.program->computer()); }, 60s))
        << "beats: " << json(s.program->computer().beats()).dump();
}

}  // namespace
}  // namespace tulv::testing
