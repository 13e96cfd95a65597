#include "settings/commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/shortcuts.h"
#include "support/command_fixture.h"

namespace tulv::settings {
namespace {

using nlohmann::json;
using tulv::testing::Commands;

TEST(PlayerSettingsCommands, OnlyTheGameWindowSavesAndArgumentsComeFirst) {
    Commands c;
    c.f.shortcuts.register_shortcut(shell::parse_shortcut("Ctrl+Alt+N").value());
    c.f.shortcuts.register_shortcut(shell::parse_shortcut("Ctrl+Alt+X").value());
    const std::string valid = R"({"settings":{"volume":30,"summonShortcut":"ctrl+alt+m","launchAtStartup":true}})";
    EXPECT_EQ(c.invoke("chat", "save_player_settings", valid), "error: 请在设置窗口修改玩家设置。");
    EXPECT_TRUE(c.invoke("chat", "save_player_settings", R"({"settings":{"volume":30}})")
                    .starts_with("error: invalid args `settings` for command `save_player_settings`: summonShortcut"));

    const auto saved = c.invoke("game", "save_player_settings", valid);
    ASSERT_TRUE(saved.starts_with("ok: ")) << saved;
    const auto value = json::parse(saved.substr(4));
    EXPECT_EQ(value["volume"], 30);
    EXPECT_EQ(value["summonShortcut"], "Ctrl+Alt+M");
    // Any window reads the record in force.
    EXPECT_EQ(c.invoke("chat", "get_player_settings"), saved);
    EXPECT_EQ(c.f.shortcuts.calls(),
              (std::vector<std::string>{"register Ctrl+Alt+N", "register Ctrl+Alt+X", "register Ctrl+Alt+M",
                                        "unregister Ctrl+Alt+N"}));
}

}  // namespace
}  // namespace tulv::settings
